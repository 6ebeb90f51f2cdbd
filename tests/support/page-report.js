// A test page's report to its test, over a WebSocket of its own to the test's PageReports
// server: loaded first in the page (before the page script), it names the page, answers the
// test's questions with the page's state, opens and closes other pages and moves and clicks a
// pointer in it ({"point": {"event": "mousemove" or "click", "selector", "text"}}) when told.
// The page's address carries ?report=PORT&name=NAME.
// State: where the page is, the page script's status, the live-preview sockets it opened, the
// events they brought and how they closed, the computed styles asked for and the address of
// each linked sheet's loaded sheet. A watched computed style ({watch: [selector, property]})
// adds its changes to the state, each with the wall time it was first seen.
(function (window, document) {
    'use strict';
    var params = new URLSearchParams(window.location.search);
    var name = params.get('name') || '';
    var NativeSocket = window.WebSocket;
    var seen = { opened: 0, events: [], closes: [] };
    var windows = {};

    // Every other socket of the page is watched: the page script's.
    function WatchedSocket(url, protocols) {
        var socket = protocols === undefined ? new NativeSocket(url) : new NativeSocket(url, protocols);
        seen.opened++;
        socket.addEventListener('message', function (event) {
            try {
                var message = JSON.parse(event.data);
                if (message && message.event)
                    seen.events.push(message.event === 'code' ? 'code ' + message.context.code : message.event);
            } catch (e) {
            }
        });
        socket.addEventListener('close', function (event) {
            seen.closes.push({ code: event.code, reason: event.reason });
        });
        return socket;
    }
    WatchedSocket.prototype = NativeSocket.prototype;
    ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (key) {
        WatchedSocket[key] = NativeSocket[key];
    });
    window.WebSocket = WatchedSocket;

    // The address of the sheet each style sheet link shows now (null while none is loaded).
    function sheets() {
        var links = document.querySelectorAll('link[rel~="stylesheet"]');
        return Array.prototype.map.call(links, function (link) {
            try {
                return link.sheet && link.sheet.href ? link.sheet.href : null;
            } catch (e) {
                return null;
            }
        });
    }

    // A pointer's mouse events at the centre of the first element matching point.selector (with
    // the text point.text when given), dispatched on the element the page shows there; false when
    // there is no such element.
    function pointAt(point) {
        var candidates = document.querySelectorAll(point.selector);
        var element = null;
        for (var i = 0; i < candidates.length && !element; ++i) {
            if (point.text === undefined || candidates[i].textContent === point.text)
                element = candidates[i];
        }
        if (!element)
            return false;
        var box = element.getBoundingClientRect();
        var x = box.left + box.width / 2;
        var y = box.top + box.height / 2;
        var target = document.elementFromPoint(x, y) || element;
        var types = point.event === 'click' ? ['mousedown', 'mouseup', 'click'] : [point.event];
        types.forEach(function (type) {
            target.dispatchEvent(new MouseEvent(type, {
                bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0
            }));
        });
        return true;
    }

    function state(styles) {
        var values = [];
        (styles || []).forEach(function (pair) {
            var element = document.querySelector(pair[0]);
            values.push(element ? window.getComputedStyle(element).getPropertyValue(pair[1]) : null);
        });
        return {
            host: window.location.host,
            status: window.glimmora ? window.glimmora.status() : 'no script',
            opened: seen.opened,
            events: seen.events,
            closes: seen.closes,
            styles: values,
            sheets: sheets(),
            changes: watched ? watched.changes : undefined,
        };
    }

    // Polls the watched style at the timers' pace (the page script's edits change no markup);
    // times are Date.now(), the wall clock a test on this machine reads too.
    var watched = null;
    function watch(pair) {
        if (watched)
            clearTimeout(watched.timer);
        watched = null;
        if (!pair || pair.length !== 2)
            return;
        var w = (watched = { value: undefined, changes: [], timer: 0 });
        (function check() {
            var element = document.querySelector(pair[0]);
            var value = element ? window.getComputedStyle(element).getPropertyValue(pair[1]) : null;
            if (value !== w.value) {
                w.value = value;
                w.changes.push({ t: Date.now(), value: value });
            }
            w.timer = setTimeout(check, 1);
        })();
    }

    var report = new NativeSocket('ws://127.0.0.1:' + params.get('report') + '/');
    function send(message) {
        message.name = name;
        report.send(JSON.stringify(message));
    }
    report.onopen = function () {
        send({ hello: true });
    };
    report.onmessage = function (event) {
        if (!event.data)
            return;  // the server's empty reply to a report
        var command = JSON.parse(event.data);
        var answer = { id: command.id, ok: true };
        if (command.open)
            answer.ok = !!(windows[command.target] = window.open(command.open, command.target));
        if (command.watch)
            watch(command.watch);
        if (command.close) {
            answer.ok = !!windows[command.close];
            if (answer.ok)
                windows[command.close].close();
            delete windows[command.close];
        }
        if (command.point)
            answer.ok = pointAt(command.point);
        answer.state = state(command.styles);
        send(answer);
    };
})(window, document);
