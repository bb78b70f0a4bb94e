// Reads a file of the editor's page as text, for the page and for its shared worker alike. A
// request, not fetch(), which does not reach our scheme from a worker.
self.readText = function (address) {
    'use strict';
    return new Promise(function (resolve, reject) {
        const request = new XMLHttpRequest();
        request.open('GET', address);
        request.onload = function () {
            if (request.status === 200) {
                resolve(request.responseText);
            } else {
                reject(new Error(address + ': ' + request.status));
            }
        };
        request.onerror = function () {
            reject(new Error(address + ' could not be read'));
        };
        request.send();
    });
};
