// The host's traffic with the editor: the reconciliation of the shown document with the store,
// the user's edits on their way to the store, and Tab.

#include "editor/completion.h"
#include "editor/emmet.h"
#include "editor/monaco_language.h"
#include "project/workspace.h"
#include "state/store.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_host.h"
#include "widgets/files/monaco_theme.h"

#include <QJsonArray>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Off unless asked for (QT_LOGGING_RULES="hv.editor.info=true"): the editor's memory benchmark
// waits for the frame that shows each group's document.
Q_LOGGING_CATEGORY(lcEditorShown, "hv.editor", QtWarningMsg)

QJsonObject _number(int number)
{
    // The argument object of the commands that address a document by its number and nothing else:
    // close, markSaved and activate.
    return {{u"number"_s, number}};
}

} // namespace

// Asks for a pass without waiting for it. Before the page is ready the request is dropped, not
// queued, so whoever makes the page ready has to ask again. Ten requests during a running pass set
// one flag and so cost one more pass, not ten.
void MonacoHost::_sync()
{
    if (!_ready || _controller == 0 || !_bridge) {
        return;
    }
    if (_syncing) {
        _syncAgain = true;
        return;
    }
    _syncing = true;
    _syncLoop();
}

void MonacoHost::_syncLoop()
{
    // Cleared before the pass, not after it: a request that arrives while the pass waits for the
    // page must survive until the check below, as the pass may have read the store before that
    // change.
    _syncAgain = false;
    _syncOnce([this](bool ok) {
        // A failed pass ends the loop even when another was asked for, so an editor that keeps
        // failing is not driven in circles. The next call of _sync starts afresh.
        if (ok && _syncAgain) {
            _syncLoop();
            return;
        }
        _syncing = false;
    });
}

// The result points into the store's own list, so callers copy the path, language or text they
// need before they wait for the page. Null means that no path is active or that the store does not
// hold the active one.
const OpenDocument *MonacoHost::_storeDocument() const
{
    if (!_activePath) {
        return nullptr;
    }
    for (const OpenDocument &document : store().documents()) {
        if (document.path == *_activePath) {
            return &document;
        }
    }
    return nullptr;
}

std::optional<int> MonacoHost::_numberFor(const QString &path) const
{
    for (const auto &[docPath, number] : _docs) {
        if (docPath == path) {
            return number;
        }
    }
    return std::nullopt;
}

// The records of a path go together: when it is opened again it gets a new number, and neither old
// text nor an old edit mark may be compared with the new document.
void MonacoHost::_forget(const QString &path)
{
    _docs.removeIf([&path](const auto &entry) { return entry.first == path; });
    _seenText.remove(path);
    _editedPaths.remove(path);
    _replacedAt.remove(path);
}

// Commands go out without waiting: the page runs them in order. The pass waits only for the
// list of the editor's documents, and fails when one of its commands failed before that answer.
void MonacoHost::_syncOnce(std::function<void(bool ok)> done)
{
    // The mark that separates this pass's commands from earlier ones. With 40 sent so far, a
    // setText sent as 41 that fails makes lastFailed() 41, which is above 40 and fails the pass;
    // an older failure at 38 does not.
    const int passStart = _bridge->lastSent();

    const bool light = _light();
    // An empty _lastLight differs from both true and false, so the first pass after the themes are
    // defined sends the theme in any case.
    if (_themesDefined && _lastLight != light) {
        _lastLight = light;
        _bridge->send(u"setTheme"_s, {{u"id"_s, MonacoTheme::themeId(light, true)}});
    }

    // The loop walks a copy because _forget removes entries from _docs. The path reference also
    // points into this copy and so stays valid while _forget uses it.
    const QList<std::pair<QString, int>> open = _docs;
    for (const auto &[path, number] : open) {
        // With no active path this comparison is false for every entry, so all documents are
        // closed.
        if (path == _activePath) {
            continue;
        }
        _forget(path);
        // Without this, coming back to the path would open it under a new number but never
        // activate it, since it would still count as shown.
        if (_shownPath == path) {
            _shownPath.reset();
        }
        _bridge->send(u"close"_s, _number(number));
    }

    const OpenDocument *document = _storeDocument();
    if (!document) {
        done(true);
        return;
    }
    const QString path = document->path;
    const bool clean = !document->dirty();
    std::optional<int> known = _numberFor(path);
    int number = 0;
    if (!known) {
        // A path that was closed and opened again does not get its old number back, so a late
        // content event for the old document finds no path and is dropped.
        number = _nextNumber++;
        _bridge->send(u"open"_s,
                      {{u"number"_s, number},
                       {u"language"_s, monacoLanguageId(document->language())},
                       {u"text"_s, document->text},
                       {u"uri"_s, _uriFor(path).toString(QUrl::FullyEncoded)}});
        _docs.append({path, number});
        _seenText.insert(path, document->text);
        // The clean mark belongs to the text just sent. A document that is already dirty in the
        // store gets none, as its text is not the saved one.
        if (clean) {
            _bridge->send(u"markSaved"_s, _number(number));
            _editedPaths.remove(path);
        }
    } else {
        number = *known;
        // Typed text is put in _seenText before it reaches the store, so it compares equal here
        // and is not sent back. A difference means the store's text was changed from elsewhere,
        // and the editor has to take it.
        if (_seenText.value(path) != document->text) {
            const int seq = _bridge->send(u"setText"_s,
                                          {{u"number"_s, number}, {u"text"_s, document->text}});
            // Kept so that _onMonacoContent can tell edits made before this replacement from those
            // made after it.
            _replacedAt.insert(path, seq);
            _seenText.insert(path, document->text);
            if (clean) {
                _bridge->send(u"markSaved"_s, _number(number));
                _editedPaths.remove(path);
            }
        } else if (clean && _editedPaths.contains(path)) {
            // The text is the same but the document has become clean, as after a save: only the
            // mark moves. Taking the path out of _editedPaths keeps later passes from sending the
            // mark again.
            _bridge->send(u"markSaved"_s, _number(number));
            _editedPaths.remove(path);
        }
    }

    _bridge->send(u"list"_s,
                  {},
                  [this, path, number, passStart, done = std::move(done)](bool ok,
                                                                          const QJsonValue &result,
                                                                          const QString &) {
                      if (!ok) {
                          done(false);
                          return;
                      }
                      // The page names its documents by number, so a document is ours exactly
                      // when its number is, whatever its address looks like printed.
                      for (const QJsonValue &entry : result.toArray()) {
                          // Documents the host has no path for are closed, so that the page holds
                          // no text nobody keeps in step.
                          const int listed = entry.toObject().value(u"number"_s).toInt();
                          if (!_pathForNumber(listed)) {
                              _bridge->send(u"close"_s, _number(listed));
                          }
                      }
                      // The number is checked again because the path may have been forgotten while
                      // the page answered. Activation comes after open and setText, so the editor
                      // switches to a document that already has its current text.
                      if (_shownPath != path && _numberFor(path) == number) {
                          _shownPath = path;
                          _bridge->send(u"activate"_s, _number(number));
                          if (lcEditorShown().isInfoEnabled()) {
                              _bridge->send(u"painted"_s,
                                            {},
                                            [group = _groupId, path](bool painted,
                                                                     const QJsonValue &,
                                                                     const QString &) {
                                                if (painted) {
                                                    qCInfo(lcEditorShown).noquote()
                                                        << "editor shown" << group << path;
                                                }
                                            });
                          }
                      }
                      done(_bridge->lastFailed() <= passStart);
                  });
}

// Takes one content event from the page. seq is compared with the number of the host's last
// setText: if that was 12, an event with 11 is dropped and one with 12 or more is accepted. A path
// whose text was never replaced counts as 0.
void MonacoHost::_onMonacoContent(int number, bool flush, const QString &text, int seq)
{
    // In Monaco a flush means that the whole value was set anew, which is not typing; passing it
    // on would make the host's own text look like a user edit.
    if (flush) {
        return;
    }
    const std::optional<QString> path = _pathForNumber(number);
    if (!path) {
        return;
    }
    if (seq < _replacedAt.value(*path, 0)) {
        // Typed before the host replaced the whole text: the replacement overwrote it.
        return;
    }
    // These two records come before the store calls: a pass caused by the update must find the
    // text already seen, or it would send the user's own typing back with setText.
    _seenText.insert(*path, text);
    _editedPaths.insert(*path);
    store().focusFile(*path, _groupId);
    store().updateDocumentText(text, *path);
}

std::optional<QString> MonacoHost::_pathForNumber(int number) const
{
    for (const auto &[path, docNumber] : _docs) {
        if (docNumber == number) {
            return path;
        }
    }
    return std::nullopt;
}

QUrl MonacoHost::_uriFor(const QString &path) const
{
    return monacoFileUri(store().workspace().urlFor(path), path);
}

// Tab is the host's own, whatever the editor shows: an open suggestion list or a snippet's
// placeholders do not take it. Shift+Tab outdents; Tab expands the word before the cursor, else
// indents.
void MonacoHost::_handleTab(bool shift)
{
    if (shift) {
        _runAction(u"outdent"_s);
        return;
    }
    _tryExpand([this](bool expanded) {
        if (!expanded) {
            _runAction(u"tab"_s);
        }
    });
}

// Takes two round trips: the selection first, then the text of its line. `done(false)` lets
// _handleTab indent instead, so it is called with true where Tab must have no further effect.
void MonacoHost::_tryExpand(std::function<void(bool expanded)> done)
{
    const OpenDocument *document = _storeDocument();
    const std::optional<int> number = document ? _numberFor(document->path) : std::nullopt;
    if (!document || !number) {
        done(false);
        return;
    }
    const QString path = document->path;
    const QString language = monacoLanguageId(document->language());
    _bridge->send(u"getSelection"_s,
                  {},
                  [this, path, language, number, done = std::move(done)](bool ok,
                                                                         const QJsonValue &result,
                                                                         const QString &) mutable {
                      const QJsonObject selection = result.toObject();
                      if (!ok || !result.isObject()) {
                          done(false);
                          return;
                      }
                      // A missing field reads as 0 and is turned away by the checks for less than
                      // 1. A selection that is not empty is not expanded either; Tab then indents
                      // it.
                      const int line = selection.value(u"startLineNumber"_s).toInt();
                      const int column = selection.value(u"startColumn"_s).toInt();
                      if (line != selection.value(u"endLineNumber"_s).toInt()
                          || column != selection.value(u"endColumn"_s).toInt() || line < 1
                          || column < 1) {
                          done(false);
                          return;
                      }
                      _bridge->send(u"lineAt"_s,
                                    {{u"number"_s, *number}, {u"line"_s, line}},
                                    [this,
                                     path,
                                     language,
                                     number,
                                     line,
                                     column,
                                     done = std::move(done)](bool answered,
                                                             const QJsonValue &lineText,
                                                             const QString &) {
                                        // The document may have gone while the page answered.
                                        if (!answered || _numberFor(path) != number) {
                                            // When the page answered but the document has gone,
                                            // this reports true, so that no indent lands in
                                            // whatever document is shown now. When the page gave
                                            // no answer it reports false, and Tab indents.
                                            done(answered);
                                            return;
                                        }
                                        const QString text = lineText.toString();
                                        // Columns count from 1, so column - 1 characters stand
                                        // before the cursor.
                                        const QString word = wordBefore(text, column - 1);
                                        QString insert;
                                        qsizetype cursor = 0;
                                        int start = 0;
                                        // A snippet wins over an abbreviation. With "for" at the
                                        // start of a line and the cursor in column 4, the word has
                                        // 3 characters and the replacement starts in column 1.
                                        if (const std::optional<CompletionItem> snippet
                                            = CompletionEngine::snippetNamed(language, word)) {
                                            insert = snippet->text;
                                            cursor = snippet->cursor;
                                            start = column - static_cast<int>(word.size());
                                        } else if (const std::optional<EmmetHit> hit
                                                   = Emmet::hit(text, column - 1, language)) {
                                            insert = hit->result.text;
                                            cursor = hit->result.cursor;
                                            // The hit's start is an offset from 0, so offset 2 is
                                            // column 3.
                                            start = static_cast<int>(hit->start) + 1;
                                        } else {
                                            done(false);
                                            return;
                                        }
                                        _bridge->send(u"replaceRange"_s,
                                                      {{u"number"_s, *number},
                                                       {u"range"_s,
                                                        QJsonObject{{u"startLineNumber"_s, line},
                                                                    {u"startColumn"_s, start},
                                                                    {u"endLineNumber"_s, line},
                                                                    {u"endColumn"_s, column}}},
                                                       {u"text"_s, insert}});
                                        const EditorPosition after
                                            = positionAfter(line, start, insert, cursor);
                                        _bridge->send(u"setCursor"_s,
                                                      {{u"line"_s, after.lineNumber},
                                                       {u"column"_s, after.column}});
                                        done(true);
                                    });
                  });
}

} // namespace hv
