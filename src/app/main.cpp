#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("KOLLIWERK V1.0");
    w.resize(1020, 740);
    w.show();
    return app.exec();
}
