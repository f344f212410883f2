// The plainest Qt Core program that answers a line, the floor of the companions' start-up and
// memory figures: a QCoreApplication that writes back each line of its standard input and
// ends at its end. It links QtCore and nothing of the app's.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    char line[65536];
    while (std::fgets(line, sizeof line, stdin)) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    return 0;
}
