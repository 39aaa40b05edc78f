// The translation sources that ship with the program (translations/*.ts): every message
// finished, none left over from a text the program no longer has, and every translation
// keeping what the program fills in or Qt reads (placeholders, mnemonics, rich-text tags).
// lupdate is also run over the tree into a copy of each file, so that a text added to the
// code or a form without its translation fails here instead of showing up in English.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

namespace {

const QString kTranslations = QStringLiteral(HALVORINE_SOURCE_DIR "/translations");

struct Problem {
    QString what;
    QString context;
    QString source;
};

QString describe(const Problem& p)
{
    return p.context.isEmpty() ? p.what : QStringLiteral("%1 in %2: \"%3\"").arg(p.what, p.context, p.source);
}

QStringList matches(const QRegularExpression& re, const QString& text)
{
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

// %1 ... %99, %L1 and a plural's %n, in any order: a translation may reorder them.
QStringList placeholdersOf(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%(L?[0-9]{1,2}|n)"));
    QStringList found = matches(re, text);
    std::sort(found.begin(), found.end());
    return found;
}

// Tags in their order: a translation that drops, adds or misnests one breaks the rich text.
QStringList tagsOf(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("</?[A-Za-z][^<>]*>"));
    return matches(re, text);
}

// An '&' before a character marks the shortcut key; "&&" is a plain '&' and "&amp;" an entity.
bool hasMnemonic(const QString& text)
{
    static const QRegularExpression entity(QStringLiteral("^&#?[A-Za-z0-9]+;"));
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        if (!text.at(i + 1).isSpace() && !entity.match(text.mid(i)).hasMatch())
            return true;
    }
    return false;
}

void checkMessage(const QString& context, const QString& source, const QString& type,
                  const QStringList& forms, QVector<Problem>& problems)
{
    auto add = [&](const QString& what) { problems.append({what, context, source}); };
    if (type == QLatin1String("unfinished")) {
        add(QStringLiteral("unfinished"));
        return;
    }
    if (type == QLatin1String("vanished") || type == QLatin1String("obsolete")) {
        add(QStringLiteral("obsolete"));
        return;
    }
    for (const QString& form : forms) {
        if (form.isEmpty())
            add(QStringLiteral("empty translation"));
        else if (placeholdersOf(form) != placeholdersOf(source))
            add(QStringLiteral("placeholders changed"));
        else if (hasMnemonic(form) != hasMnemonic(source))
            add(QStringLiteral("mnemonic lost or added"));
        else if (tagsOf(form) != tagsOf(source))
            add(QStringLiteral("rich-text tags changed"));
        else
            continue;
        return;
    }
}

struct Message {
    QString context;
    QString source;
    QString type;
    QStringList forms; // the translation, or each plural form
};

// The messages of a .ts file, in file order; `error` says why the file could not be read to
// its end.
QVector<Message> messagesOf(const QByteArray& ts, QString* error)
{
    QVector<Message> messages;
    QXmlStreamReader xml(ts);
    QString context, source, type, text;
    QStringList numerusForms;
    bool numerus = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringRef name = xml.name();
        if (xml.isStartElement()) {
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
                source.clear();
                type.clear();
                text.clear();
                numerusForms.clear();
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == QLatin1String("translation")) {
                type = xml.attributes().value(QLatin1String("type")).toString();
                if (!numerus)
                    text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == QLatin1String("numerusform")) {
                numerusForms << xml.readElementText();
            }
        } else if (xml.isEndElement() && name == QLatin1String("message")) {
            messages.append({context, source, type, numerus ? numerusForms : QStringList{text}});
        }
    }
    if (xml.hasError())
        *error = QStringLiteral("unreadable at line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return messages;
}

// Every faulty message of a .ts file, in file order.
QVector<Problem> problemsOf(const QByteArray& ts)
{
    QVector<Problem> problems;
    QString error;
    for (const Message& m : messagesOf(ts, &error))
        checkMessage(m.context, m.source, m.type, m.forms, problems);
    if (!error.isEmpty())
        problems.append({error, {}, {}});
    return problems;
}

// "pt.ts: 3 messages unfinished; the first:" and up to five of them, one a line.
QString report(const QString& headline, const QVector<Problem>& problems)
{
    QString text = QStringLiteral("%1 (%2); the first:").arg(headline).arg(problems.size());
    for (int i = 0; i < problems.size() && i < 5; ++i)
        text += QStringLiteral("\n    ") + describe(problems.at(i));
    return text;
}

QStringList shippedFiles()
{
    return QDir(kTranslations).entryList({QStringLiteral("*.ts")}, QDir::Files, QDir::Name);
}

QByteArray ts(const QString& messages)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                          "<TS version=\"2.1\" language=\"pt\">\n<context>\n    <name>Ctx</name>\n%1"
                          "</context>\n</TS>\n")
        .arg(messages)
        .toUtf8();
}

QString message(const QString& source, const QString& translation, const char* attributes = "")
{
    return QStringLiteral("    <message%1>\n        <source>%2</source>\n        %3\n    </message>\n")
        .arg(QLatin1String(attributes), source, translation);
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    // The check must name each kind of fault, and pass what a careful translation does.
    void checkerNamesTheFirstFault_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        const QString done = QStringLiteral("<translation>Início da análise</translation>");
        QTest::newRow("finished") << ts(message(QStringLiteral("Scan start"), done)) << QString();
        QTest::newRow("unfinished")
            << ts(message(QStringLiteral("Scan start"), done) +
                  message(QStringLiteral("Save"), QStringLiteral("<translation type=\"unfinished\">Gravar</translation>")))
            << "unfinished in Ctx: \"Save\"";
        QTest::newRow("vanished")
            << ts(message(QStringLiteral("Old"), QStringLiteral("<translation type=\"vanished\">Velho</translation>")))
            << "obsolete in Ctx: \"Old\"";
        QTest::newRow("obsolete")
            << ts(message(QStringLiteral("Old"), QStringLiteral("<translation type=\"obsolete\">Velho</translation>")))
            << "obsolete in Ctx: \"Old\"";
        QTest::newRow("empty")
            << ts(message(QStringLiteral("Save"), QStringLiteral("<translation></translation>")))
            << "empty translation in Ctx: \"Save\"";
        QTest::newRow("placeholder dropped")
            << ts(message(QStringLiteral("Sector %1 of %2"), QStringLiteral("<translation>Setor %1</translation>")))
            << "placeholders changed in Ctx: \"Sector %1 of %2\"";
        QTest::newRow("placeholders reordered")
            << ts(message(QStringLiteral("Sector %1 of %2"), QStringLiteral("<translation>De %2, o setor %1</translation>")))
            << QString();
        QTest::newRow("mnemonic dropped")
            << ts(message(QStringLiteral("&amp;Save"), QStringLiteral("<translation>Gravar</translation>")))
            << "mnemonic lost or added in Ctx: \"&Save\"";
        QTest::newRow("mnemonic kept, escaped ampersand")
            << ts(message(QStringLiteral("&amp;Save &amp;&amp; close"),
                          QStringLiteral("<translation>&amp;Gravar &amp;&amp; fechar</translation>")))
            << QString();
        QTest::newRow("tag dropped")
            << ts(message(QStringLiteral("&lt;p&gt;&lt;b&gt;Scan&lt;/b&gt;&lt;/p&gt;"),
                          QStringLiteral("<translation>&lt;p&gt;Análise&lt;/b&gt;&lt;/p&gt;</translation>")))
            << "rich-text tags changed in Ctx: \"<p><b>Scan</b></p>\"";
        QTest::newRow("empty plural form")
            << ts(message(QStringLiteral("%n file(s)"),
                          QStringLiteral("<translation><numerusform>%n arquivo</numerusform><numerusform></numerusform></translation>"),
                          " numerus=\"yes\""))
            << "empty translation in Ctx: \"%n file(s)\"";
        QTest::newRow("not XML") << QByteArray("<TS><context>") << "unreadable at line 1: Premature end of document.";
    }
    void checkerNamesTheFirstFault()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const QVector<Problem> problems = problemsOf(file);
        QCOMPARE(problems.isEmpty() ? QString() : describe(problems.first()), expected);
    }

    void shippedTranslationsAreFinishedAndFaithful()
    {
        const QStringList files = shippedFiles();
        QVERIFY2(!files.isEmpty(), qPrintable(QStringLiteral("no .ts file in ") + kTranslations));
        for (const QString& name : files) {
            QFile file(QDir(kTranslations).filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
            const QVector<Problem> problems = problemsOf(file.readAll());
            QVERIFY2(problems.isEmpty(), qPrintable(report(name + QStringLiteral(": messages to mend"), problems)));
        }
    }

    // The Portuguese glossary (translations/README.md): each action has one word everywhere
    // (saving is "salvar", loading a scan "carregar"), and the European forms and the other
    // verbs it rules out appear nowhere.
    void portugueseKeepsItsGlossary_data()
    {
        QTest::addColumn<QString>("inSource");      // messages whose source matches this
        QTest::addColumn<QString>("inTranslation"); // ... have a translation that matches this
        QTest::addColumn<bool>("required");         // (or, when false, that does not)
        const QString any = QStringLiteral(".");
        QTest::newRow("save is salvar") << "\\bsav(e|ed|es|ing)\\b" << "\\bsalv" << true;
        QTest::newRow("load is carregar") << "\\bload(ed|s|ing)?\\b" << "\\bcarreg" << true;
        QTest::newRow("no gravar") << any << "\\bgrav" << false;
        QTest::newRow("no exportar, importar") << any << "\\b(ex|im)port" << false;
        QTest::newRow("compartilhar, not partilhar") << any << "\\bpartilh" << false;
        QTest::newRow("arquivo, not ficheiro") << any << "\\bficheir" << false;
        QTest::newRow("usuário, not utilizador") << any << "\\butilizador" << false;
        QTest::newRow("tela, not ecrã") << any << "\\becrã" << false;
        QTest::newRow("registro, not registo") << any << "\\bregisto" << false;
        QTest::newRow("configurações, not definições") << any << "\\bdefiniç" << false;
        QTest::newRow("baixar, not transferir") << any << "\\btransfer" << false;
        QTest::newRow("a busca, not a procura") << any << "\\b(a|da|na) procura\\b" << false;
        QTest::newRow("estar + gerund, not estar a") << any << "\\best(á|ão|ava|avam)\\s+a\\s+\\w+r\\b" << false;
    }
    void portugueseKeepsItsGlossary()
    {
        QFETCH(QString, inSource);
        QFETCH(QString, inTranslation);
        QFETCH(bool, required);
        const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
        const QRegularExpression sourceWord(inSource, options);
        const QRegularExpression translationWord(inTranslation, options);
        QFile file(QDir(kTranslations).filePath(QStringLiteral("pt.ts")));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        QString error;
        QVector<Problem> strays;
        for (const Message& m : messagesOf(file.readAll(), &error)) {
            if (!sourceWord.match(m.source).hasMatch())
                continue;
            for (const QString& form : m.forms) {
                if (translationWord.match(form).hasMatch() != required) {
                    strays.append({form, m.context, m.source});
                    break;
                }
            }
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(strays.isEmpty(), qPrintable(report(QStringLiteral("pt.ts: translations off the glossary"), strays)));
    }

    // lupdate over the tree, as `update_translations` runs it, into a copy of each file: a
    // text the shipped file lacks comes back unfinished, one the tree no longer has vanished.
    void shippedTranslationsHoldEveryTextOfTheTree()
    {
        const QStringList scan = QStringLiteral(HALVORINE_LUPDATE_SCAN).split(QLatin1Char('|'));
        for (const QString& name : shippedFiles()) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            QFile shipped(QDir(kTranslations).filePath(name));
            QFile copy(dir.filePath(name));
            QVERIFY(shipped.open(QIODevice::ReadOnly));
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(shipped.readAll());
            copy.close();

            QProcess lupdate;
            lupdate.start(QStringLiteral(HALVORINE_LUPDATE), scan + QStringList{QStringLiteral("-ts"), copy.fileName()});
            QVERIFY2(lupdate.waitForFinished(300000), qPrintable(lupdate.errorString()));
            const QString warnings = QString::fromLocal8Bit(lupdate.readAllStandardError()).trimmed();
            QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                     qPrintable(QStringLiteral("lupdate failed: ") + warnings));
            // A warning means a text lupdate cannot file under its class (a tr() in a class
            // without Q_OBJECT, an unknown context): it would stay in English at run time.
            QVERIFY2(warnings.isEmpty(),
                     qPrintable(QStringLiteral("lupdate could not read every text: ") + warnings.section(QLatin1Char('\n'), 0, 0)));

            QVERIFY(copy.open(QIODevice::ReadOnly));
            QVector<Problem> missing, stale;
            for (const Problem& p : problemsOf(copy.readAll())) {
                if (p.what == QLatin1String("unfinished"))
                    missing << p;
                else if (p.what == QLatin1String("obsolete"))
                    stale << p;
            }
            QVERIFY2(missing.isEmpty(),
                     qPrintable(report(QStringLiteral("texts of the tree that %1 lacks (run the update_translations target "
                                                      "and translate them)").arg(name),
                                       missing)));
            QVERIFY2(stale.isEmpty(),
                     qPrintable(report(QStringLiteral("texts of %1 the tree no longer has (run the update_translations "
                                                      "target)").arg(name),
                                       stale)));
        }
    }
};

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
