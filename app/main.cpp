#include "resources/AppResources.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    initAppResources();
    QLabel placeholder(QStringLiteral("Halvorine"));
    placeholder.show();
    return app.exec();
}
