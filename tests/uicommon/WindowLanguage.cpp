/*
 * Loads both translators through start-up's own code for the object's lifetime, then removes them
 * and resets the default locale to the system's.
 */
#include "tests/uicommon/WindowLanguage.h"

#include "app/Startup.h"

#include <QCoreApplication>
#include <QLocale>

WindowLanguage::WindowLanguage(const QString& code)
{
    startup::installTranslators(*QCoreApplication::instance(), code, QStringLiteral(HALVORINE_TRANSLATIONS_DIR),
                                m_program, m_toolkit);
}

WindowLanguage::~WindowLanguage()
{
    QCoreApplication::removeTranslator(&m_program);
    QCoreApplication::removeTranslator(&m_toolkit);
    QLocale::setDefault(QLocale::system());
}
