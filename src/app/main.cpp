#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Morvellan");
    window.resize(480, 480);
    window.show();
    return app.exec();
}
