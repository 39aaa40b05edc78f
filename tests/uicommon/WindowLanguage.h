#pragma once
// The window's language as start-up sets it: the program's and Qt's translations that the
// build made, and the default locale (dates, numbers). For one test, undone when it ends.

#include <QString>
#include <QTranslator>

class WindowLanguage {
public:
    explicit WindowLanguage(const QString& code);
    ~WindowLanguage();

private:
    QTranslator m_program;
    QTranslator m_toolkit;
};
