#include "workbench/app_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <vector>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct TranslationState
{
    // The application object the translators were installed on: a new one (tests make one
    // per run) gets them again.
    QPointer<QCoreApplication> application;
    std::vector<QPointer<QTranslator>> translators;
};

TranslationState &_translationState()
{
    static TranslationState state;
    return state;
}

} // namespace

QStringList AppTranslations::catalogues()
{
    return {u"qtbase"_s, u"qtwebengine"_s};
}

QStringList AppTranslations::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    TranslationState &state = _translationState();
    if (!application || state.application == application) {
        return {};
    }
    state.application = application;
    state.translators.clear();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList installed;
    for (const QString &catalogue : catalogues()) {
        auto *translator = new QTranslator(application);
        if (!translator->load(catalogue + u"_ru"_s, folder)) {
            qInfo().noquote() << u"No Russian catalogue"_s << catalogue << u"in"_s << folder;
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        state.translators.emplace_back(translator);
        installed.append(catalogue);
    }
    return installed;
}

void AppTranslations::resetForTests()
{
    TranslationState &state = _translationState();
    for (const QPointer<QTranslator> &translator : state.translators) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator.data();
        }
    }
    state.translators.clear();
    state.application.clear();
}

} // namespace hv
