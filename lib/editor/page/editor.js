// The editor page: one code editor driven by the application through the "host" object of the
// web channel. The application sends numbered commands on host.command and the page runs them in
// the order they come; a command that asks for an answer, and every command that fails, is
// answered with host.reply. The page reports its readiness (host.ready), a failure to start
// (host.failed), every change of a document's content (host.contentChanged), a run of one of the
// application's actions (host.actionRun) and asks for suggestions (host.complete).
//
// Documents are known to both sides by a number, never by their address: the editor rewrites some
// characters of an address (brackets, "!", "&") when it prints one, so addresses compared as text
// can miss their own document. The page keeps the map from numbers to documents.
(function () {
    'use strict';

    let host = null;
    let editor = null;
    // The number of the last command the page ran: every content event carries it, so that the
    // application can tell an edit made before one of its replacements reached the page.
    let lastSeq = 0;
    // Document number -> model, and back. Numbers the application gives are positive; a model
    // the page finds without one (the editor's initial document) gets a negative number.
    const documents = new Map();
    const numbers = new WeakMap();
    let nextStranger = -1;
    // The editor's own clean mark of each document: the alternative version id when saved.
    const savedVersions = new Map();
    // Registrations by id: actions, completion sources.
    const registrations = new Map();

    function numberOf(model) {
        let number = numbers.get(model);
        if (number === undefined) {
            number = nextStranger--;
            numbers.set(model, number);
            documents.set(number, model);
        }
        return number;
    }

    function documentFor(number) {
        const model = documents.get(number);
        if (!model || model.isDisposed()) {
            throw new Error('no document ' + number);
        }
        return model;
    }

    function watch(model) {
        model.onDidChangeContent(function (event) {
            const flush = !!event.isFlush;
            host.contentChanged(numberOf(model), flush, flush ? '' : model.getValue(), lastSeq);
        });
        model.onWillDispose(function () {
            const number = numbers.get(model);
            if (number !== undefined && documents.get(number) === model) {
                documents.delete(number);
                savedVersions.delete(number);
            }
        });
    }

    function keyBinding(binding) {
        let code = monaco.KeyCode[binding.key];
        if (code === undefined) {
            throw new Error('unknown key ' + binding.key);
        }
        if (binding.ctrlCmd) {
            code |= monaco.KeyMod.CtrlCmd;
        }
        if (binding.shift) {
            code |= monaco.KeyMod.Shift;
        }
        if (binding.alt) {
            code |= monaco.KeyMod.Alt;
        }
        if (binding.winCtrl) {
            code |= monaco.KeyMod.WinCtrl;
        }
        return code;
    }

    function suggestionsFrom(answer) {
        const kinds = monaco.languages.CompletionItemKind;
        const rules = monaco.languages.CompletionItemInsertTextRule;
        const list = (answer && answer.suggestions) || [];
        return {
            incomplete: !!(answer && answer.incomplete),
            suggestions: list.map(function (item) {
                const suggestion = {
                    label: item.label,
                    insertText: item.insertText,
                    kind: kinds[item.kind] !== undefined ? kinds[item.kind] : kinds.Snippet,
                    detail: item.detail,
                    range: item.range,
                    insertTextRules: rules[item.insertTextRules] !== undefined
                        ? rules[item.insertTextRules] : rules.InsertAsSnippet,
                };
                if (item.documentation !== undefined) {
                    suggestion.documentation = item.documentation;
                }
                if (item.sortText !== undefined) {
                    suggestion.sortText = item.sortText;
                }
                return suggestion;
            }),
        };
    }

    // The editor takes bracket-pair colouring as a view option, yet colours each document from
    // its configuration, which only the option's dotted key reaches: both are given.
    //
    // The editor leaves the look-alike letters of the user's language unmarked. Left to find
    // that language itself ("_os"), it asks the script engine's number format, which first reads
    // the data of every locale the engine knows: megabytes of the page's memory for one name.
    // The page's own language is the same name.
    function editorOptions(options) {
        const result = Object.assign({}, options);
        const brackets = options.bracketPairColorization;
        if (brackets && typeof brackets === 'object' && brackets.enabled !== undefined) {
            result['bracketPairColorization.enabled'] = !!brackets.enabled;
        }
        const unicode = Object.assign({}, options.unicodeHighlight);
        if (!unicode.allowedLocales) {
            unicode.allowedLocales = { [navigator.language]: true, _vscode: true };
            result.unicodeHighlight = unicode;
        }
        return result;
    }

    // Context keys the editor does not publish, read through actions that exist only to carry
    // them as their precondition.
    const contextProbes = {
        inSnippet: 'inSnippetMode',
        suggestVisible: 'suggestWidgetVisible',
    };

    function probe(name) {
        const action = editor.getAction('halvetor.probe.' + name);
        return !!(action && action.isSupported());
    }

    // The pieces of the document the editor marks as invisible or look-alike characters.
    function unusualCharacters(model) {
        return model.getAllDecorations()
            .filter(function (decoration) {
                return decoration.options.className === 'unicode-highlight';
            })
            .map(function (decoration) { return model.getValueInRange(decoration.range); });
    }

    const commands = {
        defineTheme: function (args) {
            monaco.editor.defineTheme(args.id, args.theme);
        },
        setTheme: function (args) {
            monaco.editor.setTheme(args.id);
        },
        setOptions: function (args) {
            editor.updateOptions(editorOptions(args.options));
        },
        addAction: function (args) {
            if (registrations.has(args.id)) {
                throw new Error('action ' + args.id + ' exists');
            }
            registrations.set(args.id, editor.addAction({
                id: args.id,
                label: args.label,
                keybindings: args.keybindings.map(keyBinding),
                run: function () {
                    host.actionRun(args.id);
                },
            }));
        },
        registerCompletion: function (args) {
            if (registrations.has(args.id)) {
                throw new Error('completion source ' + args.id + ' exists');
            }
            const provider = {
                triggerCharacters: args.triggerCharacters,
                provideCompletionItems: function (model, position) {
                    const request = {
                        language: model.getLanguageId(),
                        lineNumber: position.lineNumber,
                        column: position.column,
                        lineText: model.getLineContent(position.lineNumber),
                    };
                    return new Promise(function (resolve) {
                        host.complete(args.id, request, function (answer) {
                            try {
                                resolve(suggestionsFrom(answer));
                            } catch (error) {
                                resolve({ suggestions: [] });
                            }
                        });
                    });
                },
            };
            const disposables = args.languages.map(function (language) {
                return monaco.languages.registerCompletionItemProvider(language, provider);
            });
            registrations.set(args.id, {
                dispose: function () {
                    disposables.forEach(function (d) { d.dispose(); });
                },
            });
        },
        dispose: function (args) {
            const registration = registrations.get(args.id);
            if (registration) {
                registrations.delete(args.id);
                registration.dispose();
            }
        },
        open: function (args) {
            if (documents.has(args.number)) {
                throw new Error('document ' + args.number + ' is open');
            }
            const model = monaco.editor.createModel(args.text, args.language, monaco.Uri.parse(args.uri));
            numbers.set(model, args.number);
            documents.set(args.number, model);
        },
        list: function () {
            return monaco.editor.getModels().map(function (model) {
                return {
                    number: numberOf(model),
                    uri: model.uri.toString(),
                    language: model.getLanguageId(),
                };
            });
        },
        activate: function (args) {
            editor.setModel(documentFor(args.number));
        },
        setText: function (args) {
            documentFor(args.number).setValue(args.text);
        },
        getText: function (args) {
            return documentFor(args.number).getValue();
        },
        lineAt: function (args) {
            return documentFor(args.number).getLineContent(args.line);
        },
        replaceRange: function (args) {
            const model = documentFor(args.number);
            const edit = { range: args.range, text: args.text, forceMoveMarkers: true };
            if (editor.getModel() === model) {
                editor.executeEdits('halvetor', [edit]);
                editor.pushUndoStop();
            } else {
                model.pushEditOperations([], [edit], function () { return null; });
            }
        },
        markSaved: function (args) {
            savedVersions.set(args.number, documentFor(args.number).getAlternativeVersionId());
        },
        close: function (args) {
            const model = documents.get(args.number);
            documents.delete(args.number);
            savedVersions.delete(args.number);
            if (model && !model.isDisposed()) {
                model.dispose();
            }
        },
        getSelection: function () {
            const selection = editor.getSelection();
            if (!selection) {
                return null;
            }
            return {
                startLineNumber: selection.startLineNumber,
                startColumn: selection.startColumn,
                endLineNumber: selection.endLineNumber,
                endColumn: selection.endColumn,
            };
        },
        setCursor: function (args) {
            const position = { lineNumber: args.line, column: args.column };
            editor.setPosition(position);
            editor.revealPositionInCenterIfOutsideViewport(position);
        },
        runAction: function (args) {
            editor.trigger('keyboard', args.id, null);
        },
        focus: function () {
            editor.focus();
        },
        context: function () {
            const state = {};
            Object.keys(contextProbes).forEach(function (name) {
                state[name] = probe(name);
            });
            return state;
        },
        // What the editor shows: its document, its background colour as painted, how many
        // problems the language services marked in the document, the colour of every painted
        // piece of text that holds a bracket, and the characters it marks as unusual.
        look: function () {
            const model = editor.getModel();
            const background = document.querySelector('.monaco-editor-background');
            const brackets = [];
            document.querySelectorAll('.view-lines span span').forEach(function (span) {
                if (/[()[\]{}]/.test(span.textContent)) {
                    brackets.push(getComputedStyle(span).color);
                }
            });
            return {
                number: model ? numberOf(model) : null,
                text: model ? model.getValue() : null,
                background: background ? getComputedStyle(background).backgroundColor : null,
                markers: model ? monaco.editor.getModelMarkers({ resource: model.uri }).length : 0,
                bracketColours: brackets,
                bracketPairsColoured: model
                    ? !!model.getOptions().bracketPairColorizationOptions.enabled : false,
                unusualCharacters: model ? unusualCharacters(model) : [],
            };
        },
        // Answers once the editor has painted what it shows now: after the next frame has begun
        // and the one after it, by which time the first has been drawn.
        painted: function () {
            return new Promise(function (resolve) {
                requestAnimationFrame(function () {
                    requestAnimationFrame(function () { resolve(true); });
                });
            });
        },
        // The workers the hub runs for every page, or null when this page runs its own.
        workers: function () {
            return hubInstances();
        },
        // The suggestion list at the cursor, for people and tests to see.
        suggest: function () {
            editor.trigger('keyboard', 'editor.action.triggerSuggest', {});
        },
    };

    function answer(message, result) {
        if (message.answer) {
            host.reply(message.seq, true, result === undefined ? null : result, '');
        }
    }

    function refuse(message, error) {
        host.reply(message.seq, false, null, String((error && error.message) || error));
    }

    function onCommand(message) {
        lastSeq = message.seq;
        try {
            const run = commands[message.op];
            if (!run) {
                throw new Error('unknown command ' + message.op);
            }
            const result = run(message.args || {});
            if (result && typeof result.then === 'function') {
                result.then(function (value) {
                    answer(message, value);
                }, function (error) {
                    refuse(message, error);
                });
            } else {
                answer(message, result);
            }
        } catch (error) {
            refuse(message, error);
        }
    }

    function fail(error) {
        const text = String((error && error.message) || error);
        if (host) {
            host.failed(text);
        }
    }

    // The editor's script language service runs a whole compiler beside the page (and, where
    // its worker cannot start, inside it): most of the page's memory, for checks and hints the
    // workbench does not offer. Colouring, brackets and our own suggestions stay.
    function quietScriptService() {
        const typescript = monaco.languages.typescript;
        if (!typescript) {
            return;
        }
        const off = {
            completionItems: false, hovers: false, documentSymbols: false, definitions: false,
            references: false, documentHighlights: false, rename: false, diagnostics: false,
            documentRangeFormattingEdits: false, signatureHelp: false, onTypeFormattingEdits: false,
            codeActions: false, inlayHints: false,
        };
        [typescript.javascriptDefaults, typescript.typescriptDefaults].forEach(function (defaults) {
            if (defaults && defaults.setModeConfiguration) {
                defaults.setModeConfiguration(off);
            }
        });
    }

    // The editor's language services run in web workers. The editor's own way of starting one
    // (a tiny script that imports the worker's script from our scheme) fails in every page after
    // the first one the engine showed, so the page starts each worker from its script's text,
    // which it reads itself. `scripts` names each kind's script (editor, css, html, json, ts).
    function dedicatedWorker(address, label) {
        return readText(address).then(function (text) {
            // As the editor's own start-up script does: a trusted-types policy for the
            // worker's own use, and the sign that the worker is ready for messages.
            const source = new Blob([
                "globalThis.workerttPolicy = globalThis.trustedTypes?.createPolicy("
                    + "'defaultWorkerFactory', { createScriptURL: value => value });\n",
                text,
                "\n;globalThis.postMessage({ type: 'vscode-worker-ready' });\n",
            ], { type: 'text/javascript' });
            const url = URL.createObjectURL(source);
            const worker = new Worker(url, { name: label });
            const release = function () {
                URL.revokeObjectURL(url);
            };
            worker.addEventListener('message', release, { once: true });
            worker.addEventListener('error', release, { once: true });
            return worker;
        });
    }

    // Every editor page runs its workers in the one shared worker of the hub script, which all
    // pages of the engine reach: a page per editor group then costs no workers of its own. The
    // hub ends a page's workers when the page is gone, which it learns from a lock the page
    // holds for its whole life. Where the engine offers no shared workers or locks, or the hub
    // does not start, each page starts its own.
    const hubAddress = 'worker_hub.js';
    const hubName = 'halvetor-editor-workers';
    const hubTimeoutMs = 15000;
    const hubReady = typeof SharedWorker === 'function' && !!(navigator.locks && self.crypto
        && crypto.randomUUID);
    const pageLock = hubReady ? 'halvetor-editor-page-' + crypto.randomUUID() : '';
    let pageLockHeld = null;
    let hubFailed = !hubReady;

    function holdPageLock() {
        if (!pageLockHeld) {
            pageLockHeld = new Promise(function (resolve, reject) {
                navigator.locks.request(pageLock, function () {
                    resolve();
                    return new Promise(function () {});
                }).catch(reject);
            });
        }
        return pageLockHeld;
    }

    // What the editor needs of a worker, over a port of the hub: messages the instance posts
    // before the editor listens wait for it.
    function portWorker(connection) {
        const port = connection.port;
        let listener = null;
        const early = [];
        port.onmessage = function (event) {
            if (listener) {
                listener(event);
            } else {
                early.push(event);
            }
        };
        return {
            postMessage: function (message, transfer) {
                port.postMessage(message, transfer || []);
            },
            get onmessage() {
                return listener;
            },
            set onmessage(handler) {
                listener = handler;
                if (handler) {
                    early.splice(0).forEach(handler);
                }
            },
            set onmessageerror(handler) {
                port.onmessageerror = handler;
            },
            addEventListener: function (type, handler) {
                connection.addEventListener(type, handler);
            },
            removeEventListener: function (type, handler) {
                connection.removeEventListener(type, handler);
            },
            terminate: function () {
                port.postMessage({ hvStop: true });
                port.close();
            },
        };
    }

    function hubWorker(address) {
        return holdPageLock().then(function () {
            return new Promise(function (resolve, reject) {
                const connection = new SharedWorker(hubAddress, { name: hubName });
                const refuse = function (error) {
                    clearTimeout(bound);
                    connection.onerror = null;
                    connection.port.onmessage = null;
                    connection.port.close();
                    reject(error);
                };
                const bound = setTimeout(function () {
                    refuse(new Error('the shared editor worker did not answer'));
                }, hubTimeoutMs);
                connection.onerror = function () {
                    refuse(new Error('the shared editor worker did not start'));
                };
                connection.port.onmessage = function (event) {
                    const data = event.data || {};
                    if (data.hvReady) {
                        clearTimeout(bound);
                        connection.onerror = null;
                        resolve(portWorker(connection));
                    } else if (data.hvFailed) {
                        refuse(new Error(data.hvFailed));
                    }
                };
                connection.port.postMessage({ hvStart: { address: address, page: pageLock } });
            });
        });
    }

    // How many workers the hub runs for all pages, or null when this page runs its own.
    function hubInstances() {
        if (hubFailed) {
            return Promise.resolve(null);
        }
        return new Promise(function (resolve) {
            const connection = new SharedWorker(hubAddress, { name: hubName });
            connection.port.onmessage = function (event) {
                resolve(event.data && typeof event.data.hvCount === 'number'
                    ? event.data.hvCount : null);
                connection.port.close();
            };
            connection.port.postMessage({ hvCount: true });
        });
    }

    function workerEnvironment(scripts) {
        const kinds = {
            json: 'json',
            css: 'css', scss: 'css', less: 'css',
            html: 'html', handlebars: 'html', razor: 'html',
            typescript: 'ts', javascript: 'ts',
        };
        return {
            getWorker: function (workerId, label) {
                const address = scripts[kinds[label] || 'editor'];
                if (!address) {
                    return Promise.reject(new Error('no worker for ' + label));
                }
                if (hubFailed) {
                    return dedicatedWorker(address, label);
                }
                return hubWorker(address).catch(function (error) {
                    hubFailed = true;
                    console.error('editor workers run in this page: ' + error.message);
                    return dedicatedWorker(address, label);
                });
            },
        };
    }

    function start(options, workerScripts) {
        self.MonacoEnvironment = workerEnvironment(workerScripts || {});
        quietScriptService();
        // Every document, also the editor's own initial one, reports its changes.
        monaco.editor.getModels().forEach(watch);
        monaco.editor.onDidCreateModel(watch);
        editor = monaco.editor.create(document.getElementById('editor'),
            Object.assign({ value: '' }, editorOptions(options)));
        Object.keys(contextProbes).forEach(function (name) {
            editor.addAction({
                id: 'halvetor.probe.' + name,
                label: '',
                precondition: contextProbes[name],
                run: function () {},
            });
        });
        host.ready();
    }

    // The editor cancels its own pending work when a document closes; that is no failure.
    window.addEventListener('unhandledrejection', function (event) {
        if (event.reason && event.reason.name === 'Canceled') {
            event.preventDefault();
        }
    });

    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
        return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        host = channel.objects.host;
        host.command.connect(onCommand);
        require.config({ paths: { vs: 'vs' } });
        require.onError = fail;
        require(['vs/editor/editor.main'], function () {
            try {
                start(host.initialOptions, host.workerScripts);
            } catch (error) {
                fail(error);
            }
        }, fail);
    });
}());
