// Stands in for the Flash WebSocket fallback. Browsers with WebSocket use their own and this
// does nothing; a browser without it is told that live preview needs one (no Flash movie
// that speaks WebSocket is served).
(function (window) {
    if (window.WebSocket)
        return;
    if (window.MozWebSocket) {
        window.WebSocket = window.MozWebSocket;
        return;
    }
    if (window.console && window.console.error)
        window.console.error('Glimmora: live preview needs a browser with WebSocket support.');
})(window);
