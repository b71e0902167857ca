#pragma once

// Disjoint sets over the members 0 … size-1 (union-find); roots are found by halving the
// path. Used wherever members join transitively: copies of one event, calendars of one
// mirror group.

#include <QtGlobal>

#include <cstddef>
#include <numeric>
#include <vector>

class Partition {
public:
    explicit Partition(qsizetype size)
        : m_parent(std::size_t(size))
    {
        std::iota(m_parent.begin(), m_parent.end(), qsizetype(0));
    }

    [[nodiscard]] qsizetype root(qsizetype x)
    {
        while (m_parent[std::size_t(x)] != x) {
            m_parent[std::size_t(x)] = m_parent[std::size_t(m_parent[std::size_t(x)])];
            x = m_parent[std::size_t(x)];
        }
        return x;
    }

    // The root of `into` becomes the parent of the root of `member`.
    void join(qsizetype member, qsizetype into)
    {
        const qsizetype from = root(member);
        const qsizetype to = root(into);
        if (from != to)
            m_parent[std::size_t(from)] = to;
    }

private:
    std::vector<qsizetype> m_parent;
};
