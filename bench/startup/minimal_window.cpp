// The least a Qt widgets program does to show a window: the other side of bench_startup.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("minimal");
    w.resize(1020, 740);
    w.show();
    return app.exec();
}
