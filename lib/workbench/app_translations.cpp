/*
 * Installs Qt's Russian catalogues, then a small built-in translator for words they lack, and
 * makes Russian the default locale. A static record ties the translators to the application object
 * they were installed on; install() uses it to recognise a repeated call, and resetForTests() to
 * undo its work.
 */
#include "workbench/app_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct TranslationState
{
    // The application object the translators were installed on: a new one (tests make one
    // per run) gets them again.
    QPointer<QCoreApplication> application;
    // Weak, because the application object is their parent and deletes them with itself.
    std::vector<QPointer<QTranslator>> translators;
};

TranslationState &_translationState()
{
    static TranslationState state;
    return state;
}

// Context and source must match Qt's own keys exactly, ampersands included; otherwise the lookup
// misses and the text stays as it was.
struct QtWord
{
    const char *context;
    const char *source;
    const char16_t *russian;
};

// The words of Qt's file dialogs that Debian's Russian catalogues do not carry: the type column
// of folders and links, and two labels whose keys changed in Qt 6.
const std::array<QtWord, 7> _missingWords{{
    {"QAbstractFileIconProvider", "Folder", u"Папка"},
    {"QAbstractFileIconProvider", "Drive", u"Диск"},
    {"QAbstractFileIconProvider", "Shortcut", u"Ярлык"},
    {"QAbstractFileIconProvider", "File", u"Файл"},
    {"QAbstractFileIconProvider", "Unknown", u"Неизвестно"},
    {"QFileDialog", "&Look in:", u"&Папка:"},
    {"QFileDialog", "Files of &type:", u"&Типы файлов:"},
}};

class MissingQtWords final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // The base class counts as empty until a catalogue is loaded, which never happens here.
    [[nodiscard]] bool isEmpty() const override { return false; }

    [[nodiscard]] QString translate(const char *context,
                                    const char *source,
                                    const char * /*disambiguation*/,
                                    int /*n*/) const override
    {
        for (const QtWord &word : _missingWords) {
            if (qstrcmp(word.context, context) == 0 && qstrcmp(word.source, source) == 0) {
                return QString::fromUtf16(word.russian);
            }
        }
        // A null string means no translation here, so Qt goes on to ask the other translators.
        return QString();
    }
};

} // namespace

QStringList AppTranslations::catalogues()
{
    return {u"qtbase"_s, u"qtwebengine"_s};
}

QStringList AppTranslations::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    TranslationState &state = _translationState();
    // Without an application object nothing is recorded, so a later call can still install.
    if (!application || state.application == application) {
        return {};
    }
    state.application = application;
    state.translators.clear();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList installed;
    for (const QString &catalogue : catalogues()) {
        auto *translator = new QTranslator(application);
        // For example, qtbase is looked up as qtbase_ru in Qt's translations folder.
        if (!translator->load(catalogue + u"_ru"_s, folder)) {
            qInfo().noquote() << u"No Russian catalogue"_s << catalogue << u"in"_s << folder;
            // Deleted at once, as its parent would otherwise keep the unused object until the
            // application ends.
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        state.translators.emplace_back(translator);
        installed.append(catalogue);
    }
    // Installed last: Qt asks the newest translator first, so these words win over the catalogues,
    // and all others fall through to them.
    auto *missing = new MissingQtWords(application);
    QCoreApplication::installTranslator(missing);
    state.translators.emplace_back(missing);
    // Numbers, dates and the file types' descriptions follow the language of the texts.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Leaves out the built-in words. The list is empty both when the call had nothing to do and
    // when no catalogue loaded.
    return installed;
}

void AppTranslations::resetForTests()
{
    TranslationState &state = _translationState();
    for (const QPointer<QTranslator> &translator : state.translators) {
        // Null when the application object they belonged to has already gone.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator.data();
        }
    }
    state.translators.clear();
    // Forgetting the application lets install() work again on the same object.
    state.application.clear();
    QLocale::setDefault(QLocale::c());
}

} // namespace hv
