#pragma once

// Planning the rows of an agenda widget and packing measured rows into columns of fixed
// height, so that nothing scrolls and no row is cut.
