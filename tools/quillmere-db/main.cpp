#include <QCoreApplication>

// Placeholder: replaced by the command-line tool.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 1;
}
