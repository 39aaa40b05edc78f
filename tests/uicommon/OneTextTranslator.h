#pragma once
// A translator for one text, installed while the object lives: shows that a text goes
// through the translator, or how a longer translation fits, without a .qm file.

#include <QCoreApplication>
#include <QTranslator>

class OneTextTranslator : public QTranslator {
public:
    OneTextTranslator(const char* context, const char* source, const QString& translation)
        : m_context(context), m_source(source), m_translation(translation)
    {
        QCoreApplication::installTranslator(this);
    }
    ~OneTextTranslator() override { QCoreApplication::removeTranslator(this); }

    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return qstrcmp(context, m_context) == 0 && qstrcmp(source, m_source) == 0 ? m_translation : QString();
    }

private:
    const char* m_context;
    const char* m_source;
    QString m_translation;
};
