// The yardstick of the Windows start-up figure: a bare window of the same Qt, the same style and
// the same size as StripMixer's, and nothing else.
//   bare_window.exe WIDTH HEIGHT

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    const QStringList arguments = QCoreApplication::arguments();
    const int width = arguments.size() > 2 ? arguments[1].toInt() : 640;
    const int height = arguments.size() > 2 ? arguments[2].toInt() : 480;
    window.setFixedSize(width > 0 ? width : 640, height > 0 ? height : 480);
    window.show();
    return app.exec();
}
