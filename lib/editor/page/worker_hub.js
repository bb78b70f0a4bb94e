// The editor's language workers for every editor page at once: one shared worker in which each
// worker a page asks for runs as an instance of its own, so that the pages of several editor
// groups share one script engine and one compiled copy of each worker's script instead of
// starting two workers each.
//
// A page connects once per worker it wants and first sends
//   { hvStart: { address, page } }
// with the address of the worker's script (relative to this one) and the name of a lock the page
// holds for its whole life. The hub answers { hvReady: true } once the instance runs, or
// { hvFailed: reason }; every later message of the port is the worker's own. { hvStop: true }
// ends the instance; so does the end of its page, which frees the page's lock.
//
// An instance runs the worker's script with its own global object: messages it posts go to its
// port, handlers it sets receive its port's messages, everything else comes from the hub's
// global scope.
importScripts('read_text.js');

(function () {
    'use strict';

    const real = self;
    // Script address -> promise of the function that runs one instance of it.
    const factories = new Map();
    // Page lock name -> that page's running instances.
    const pages = new Map();
    // Every running instance, for the hub's own count.
    const running = new Set();

    function factoryFor(address) {
        let factory = factories.get(address);
        if (!factory) {
            factory = readText(address).then(function (text) {
                return new Function('globalThis', 'self', text);
            });
            factories.set(address, factory);
            factory.catch(function () {
                factories.delete(address);
            });
        }
        return factory;
    }

    // The instance's global object: its own fields first, then the hub's, methods bound to the
    // hub's scope (constructors and namespaces as they are).
    function scopeFor(own) {
        return new Proxy(own, {
            get: function (target, name) {
                if (name in target) {
                    return target[name];
                }
                const value = real[name];
                if (typeof value === 'function' && typeof name === 'string' && !/^[A-Z]/.test(name)) {
                    return value.bind(real);
                }
                return value;
            },
            set: function (target, name, value) {
                target[name] = value;
                return true;
            },
            has: function (target, name) {
                return name in target || name in real;
            },
        });
    }

    function watchPage(lock, instance) {
        let instances = pages.get(lock);
        if (!instances) {
            instances = new Set();
            pages.set(lock, instances);
            // Granted once the page is gone and its own hold on the lock with it.
            navigator.locks.request(lock, function () {
                const left = pages.get(lock);
                pages.delete(lock);
                if (left) {
                    left.forEach(function (each) { each.stop(); });
                }
            });
        }
        instances.add(instance);
    }

    function start(port, request) {
        const queued = [];
        let instance = null;
        let closed = false;
        port.onmessage = function (event) {
            if (event.data && event.data.hvStop) {
                closed = true;
                if (instance) {
                    instance.stop();
                }
                port.close();
                return;
            }
            if (instance) {
                instance.deliver(event);
            } else {
                queued.push(event);
            }
        };
        factoryFor(request.address).then(function (factory) {
            if (closed) {
                return;
            }
            const own = Object.create(null);
            const scope = scopeFor(own);
            own.self = scope;
            own.globalThis = scope;
            own.postMessage = function (message, transfer) {
                port.postMessage(message, transfer || []);
            };
            let stopped = false;
            instance = {
                deliver: function (event) {
                    if (stopped || typeof own.onmessage !== 'function') {
                        return;
                    }
                    try {
                        own.onmessage.call(scope, event);
                    } catch (error) {
                        console.error('editor worker ' + request.address + ': ' + error);
                    }
                },
                stop: function () {
                    if (stopped) {
                        return;
                    }
                    stopped = true;
                    running.delete(instance);
                    const instances = pages.get(request.page);
                    if (instances) {
                        instances.delete(instance);
                    }
                    own.onmessage = null;
                    own.postMessage = function () {};
                    port.close();
                },
            };
            own.close = instance.stop;
            factory(scope, scope);
            running.add(instance);
            watchPage(request.page, instance);
            port.postMessage({ hvReady: true });
            queued.splice(0).forEach(instance.deliver);
        }).catch(function (error) {
            port.postMessage({ hvFailed: String((error && error.message) || error) });
            port.close();
        });
    }

    real.onconnect = function (event) {
        const port = event.ports[0];
        port.onmessage = function (first) {
            const data = first.data || {};
            if (data.hvCount) {
                port.postMessage({ hvCount: running.size });
                port.close();
            } else if (data.hvStart && typeof data.hvStart.address === 'string'
                       && typeof data.hvStart.page === 'string') {
                start(port, data.hvStart);
            } else {
                port.postMessage({ hvFailed: 'no worker named' });
                port.close();
            }
        };
    };
}());
