#pragma once

#include <QStringList>

namespace hv {

// Qt's own texts in Russian: the folder and file dialogs, the standard context menus of text
// fields, the buttons of its dialogs. They come from the catalogues Qt keeps in its translations
// folder (Debian's qt6-translations-l10n); a catalogue that is missing leaves its texts in
// English and is named in the log once. The few words of the file dialogs that those catalogues
// lack are our own, and the application's locale is Russian.
class AppTranslations final
{
public:
    // The catalogues the window's Qt parts read, without the language suffix.
    [[nodiscard]] static QStringList catalogues();

    // Loads and installs each catalogue once per application object; later calls do nothing.
    // Returns the catalogues installed by this call.
    static QStringList install();

    // Removes what install() put on the application and the Russian locale, so that a test
    // starts from Qt's English.
    static void resetForTests();

    AppTranslations() = delete;
};

} // namespace hv
