#pragma once
// What the program sets up before its window: the settings store's names, the interface
// language with its two translators, and the fonts and style every window shares. Kept out
// of main so that tests and the screenshot tool start the window the same way.

#include <QString>

class QApplication;
class QCoreApplication;
class QSettings;
class QTranslator;

namespace startup {

// Organisation and application name of the settings store, so that a default-constructed
// QSettings anywhere in the program opens the same per-user file.
void setIdentity(QCoreApplication& app);

// The interface language: the "lang" setting, else the system locale's name (de_DE) up to
// its first "_" (de); a name without "_" is taken whole.
QString uiLanguage(const QSettings& settings, const QString& localeName);

// For any language but "en": loads the program's file (`language`.qm) from `folder` and,
// only when the program has that language, Qt's own ("qt_" + `language`.qm) from `folder`,
// else from Qt's translation folder, and installs them. A missing file is skipped, and a
// language holding a "/" is a path, not a language: nothing is loaded. Returns how many
// were installed. The default locale becomes the language's when its file loads, US English
// otherwise.
int installTranslators(QCoreApplication& app, const QString& language, const QString& folder,
                       QTranslator& program, QTranslator& toolkit);

// The folder of the program's translations: "translations" beside the executable.
QString translationsFolder();

// Resources, the font names the forms use mapped to fonts present here, the application
// font, and NoFocusStyle. Call once, before the first widget.
void applyLook(QApplication& app);

} // namespace startup
