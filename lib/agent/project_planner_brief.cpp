// The planner's texts of a brief: the stack labels and the architecture text.

#include "agent/planner_lexicon.h"
#include "agent/project_planner.h"
#include "core/text.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A stack without a row, such as java or ruby, which stackLabel does know, gets the general line
// at the end, so the text never lacks its layer line. One row may serve several stacks, as with c
// and cpp.
QString _layerLine(const QString &stack)
{
    static const QList<std::pair<QStringList, QString>> rows{
        {{u"html"_s},
         u"Слои: разметка страниц, общая вёрстка в css/, поведение в js/. Корень проекта и есть "
         u"сайт, без папки-бренда."_s},
        {{u"php"_s},
         u"Слои: входные PHP-страницы или API, общая логика в src/, статика в css/ и js/. Секреты "
         u"не в репозиторий."_s},
        {{u"node"_s},
         u"Слои: точка входа, маршруты, прикладная логика. package.json описывает запуск."_s},
        {{u"python"_s},
         u"Слои: точка входа, модули логики, зависимости в requirements.txt. Без .env в плане."_s},
        {{u"c"_s, u"cpp"_s},
         u"Слои: точка входа, заголовки, реализация, сборка Makefile. Исходники в src/."_s},
        {{u"go"_s},
         u"Слои: cmd/ — запуск, internal/ — логика, go.mod — модуль. Пакеты не выносить в корень "
         u"кучей."_s},
        {{u"swift"_s}, u"Слои: Package.swift, исходники в Sources/, точка входа @main."_s},
        {{u"flutter"_s},
         u"Слои: pubspec.yaml, lib/main.dart запускает приложение, экраны рядом в lib/."_s},
        {{u"rust"_s}, u"Слои: Cargo.toml, src/main.rs, модули в src/."_s},
    };
    for (const auto &[stacks, line] : rows) {
        if (stacks.contains(stack)) {
            return line;
        }
    }
    return u"Слои: точка входа, модули, сборка или запуск из корня проекта."_s;
}

// pathCount is used only by extend: with 12 paths the text reads "(12)". For ask the result is
// empty; plan returns before it gets here in that mode, and _architecture drops blank lines
// anyway.
QString _modeLine(PlannerMode mode, qsizetype pathCount)
{
    switch (mode) {
    case PlannerMode::edit:
        return u"Править существующие файлы по запросу, не собирать проект заново."_s;
    case PlannerMode::create:
        // The text sets aside the files already in the folder, because detectMode also picks
        // create for a rebuild of a project that has code.
        return u"Этот запрос — полный продукт, не каркас и не лендинг из 20 строк. Сразу рабочие "
               u"файлы: развёрнутая вёрстка, реальные тексты по теме, продукт должен открываться "
               u"без доработки. Текущие файлы в папке, если они есть, не эталон: не копируй их и "
               u"не продолжай чужой шаблон. Пиши продукт заново по этому запросу."_s;
    case PlannerMode::extend:
        return u"В проекте уже есть файлы ("_s + QString::number(pathCount)
               + u"). Добавить только то, что просили сейчас, стек не менять. Дизайн существующих "
                 u"страниц не ломать: те же цвета, шрифты, шапка и подвал."_s;
    case PlannerMode::ask:
        break;
    }
    return {};
}

} // namespace

QString ProjectPlanner::stackLabel(const QString &stack)
{
    // clang-format off
    static const std::pair<QString, QString> labels[] = {
        {u"html"_s, u"HTML+CSS+JS"_s}, {u"php"_s, u"PHP"_s}, {u"node"_s, u"JavaScript/Node"_s},
        {u"python"_s, u"Python"_s}, {u"c"_s, u"C"_s}, {u"cpp"_s, u"C++"_s}, {u"go"_s, u"Go"_s},
        {u"swift"_s, u"Swift"_s}, {u"flutter"_s, u"Flutter/Dart"_s}, {u"rust"_s, u"Rust"_s},
        {u"java"_s, u"Java"_s}, {u"kotlin"_s, u"Kotlin"_s}, {u"ruby"_s, u"Ruby"_s},
    };
    // clang-format on
    for (const auto &[id, label] : labels) {
        // Ids are compared exactly, letter case included; an empty or unknown one falls through to
        // the neutral label below.
        if (id == stack) {
            return label;
        }
    }
    return u"по запросу"_s;
}

QString ProjectPlanner::_productLine(const QString &query, const QString &projectName)
{
    const QString t = query.toLower();
    // Site words come first here, while _stackFromProduct tries app and server words before them.
    // A request with both site and server words is therefore called a site, even if its stack came
    // from the server row.
    static const std::pair<const QStringList *, QString> endings[] = {
        {&PlannerLexicon::siteWords, u"»: сайт по запросу пользователя."_s},
        {&PlannerLexicon::serverWords, u"»: серверная часть / API."_s},
        {&PlannerLexicon::appWords, u"»: приложение."_s},
    };
    // Each ending brings the closing quote for the one opened in the return line: a project named
    // Demo with no hit gives Продукт «Demo» по текущему запросу.
    QString ending = u"» по текущему запросу."_s;
    for (const auto &[words, text] : endings) {
        if (PlannerLexicon::hit(t, *words)) {
            ending = text;
            break;
        }
    }
    return u"Продукт «"_s + projectName + ending;
}

QString ProjectPlanner::_architecture(const QString &stack,
                                      PlannerMode mode,
                                      const QString &query,
                                      const QString &projectName,
                                      const QStringList &paths)
{
    // An html or php stack gets the design line even when the request has no site word; any other
    // stack needs one.
    const bool siteLike = stack == u"html" || stack == u"php"
                          || PlannerLexicon::hit(query.toLower(), PlannerLexicon::siteWords);
    const QStringList lines{
        _productLine(query, projectName),
        _layerLine(stack),
        siteLike ? _designLook(query) : QString(),
        _modeLine(mode, paths.size()),
    };
    // Dropping blank lines keeps a missing design or mode line from leaving an empty row. The
    // joined text has no closing break, which is why _recentRequests starts with one.
    QStringList kept;
    for (const QString &line : lines) {
        if (!isBlank(line)) {
            kept.append(line);
        }
    }
    return kept.join(u'\n');
}

} // namespace hv
