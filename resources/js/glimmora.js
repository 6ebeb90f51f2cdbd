// The page's side of live preview: window.glimmora opens a WebSocket to Glimmora, reports the
// page's base address and its style sheets, applies previews, removals and reloads, and
// offers the element picker whose choice comes back as "apply_filter" or "create_rule".
// The resource server appends a connect block that calls glimmora.connect(...).
(function (window, document) {
    if (window.glimmora)
        return;

    function noop() {}

    var defaults = {
        host: 'localhost',
        wsPort: 2525,
        httpPort: 2526,
        reconnectTimeout: 2000,
        onError: noop,
        onConnect: noop,
        onDisconnect: noop,
        swfWebSocketPath: false,
        bForceFlashWebSocket: false
    };

    var glimmora = {};
    var options = merge({});
    var state = 'disconnected';
    var socket = null;
    var reconnectTimer = null;
    var flashInitialised = false;
    // Preview style elements of file: pages, by "/" + path + file.
    var previewStyles = {};

    function merge(given) {
        var merged = {};
        for (var key in defaults) {
            if (Object.prototype.hasOwnProperty.call(defaults, key))
                merged[key] = given && given[key] !== undefined ? given[key] : defaults[key];
        }
        return merged;
    }

    function call(callback) {
        try {
            if (typeof callback === 'function')
                callback.call(glimmora);
        } catch (e) {
        }
    }

    function isFilePage() {
        return window.location.protocol === 'file:';
    }

    function head() {
        return document.getElementsByTagName('head')[0] || document.documentElement;
    }

    function whenLoaded(callback) {
        if (document.readyState === 'complete' || document.readyState === 'interactive')
            callback();
        else if (document.addEventListener)
            document.addEventListener('DOMContentLoaded', callback, false);
        else
            window.attachEvent('onload', callback);
    }

    // ---- addresses -------------------------------------------------------------------------

    // "scheme://authority" and the rest of an absolute address.
    function splitAddress(address) {
        var match = /^([a-z][a-z0-9+.\-]*:\/\/[^\/]*)(.*)$/i.exec(address);
        return match ? { prefix: match[1], path: match[2] } : { prefix: '', path: address };
    }

    // Applies "." and ".." segments and reduces "//" in the path part.
    function normalizeAddress(address) {
        var parts = splitAddress(address);
        var segments = parts.path.split('/');
        var out = [];
        for (var i = 0; i < segments.length; ++i) {
            var segment = segments[i];
            if (segment === '.' || (segment === '' && i > 0 && i < segments.length - 1))
                continue;
            if (segment === '..') {
                if (out.length > 1)
                    out.pop();
                continue;
            }
            out.push(segment);
        }
        return parts.prefix + out.join('/');
    }

    function stripQuery(text) {
        var cut = text.search(/[?#]/);
        return cut < 0 ? text : text.substring(0, cut);
    }

    function computeBase() {
        var location = window.location;
        if (location.host && location.protocol !== 'file:')
            return location.host.toLowerCase();
        var address = location.href.split('#')[0];
        var folder = address.substring(0, address.lastIndexOf('/') + 1);
        var baseElements = document.getElementsByTagName('base');
        var baseHref = baseElements.length ? baseElements[0].getAttribute('href') : null;
        if (baseHref) {
            if (/^[a-z][a-z0-9+.\-]*:/i.test(baseHref) || baseHref.charAt(0) === '/')
                return undefined;
            folder = normalizeAddress(folder + baseHref);
            folder = folder.substring(0, folder.lastIndexOf('/') + 1);
        }
        folder = folder.toLowerCase();
        return folder.replace(/\/+$/, '');
    }

    // The absolute form of an address as the browser resolves it against the page.
    function absolute(address) {
        var anchor = document.createElement('a');
        anchor.href = address;
        return anchor.href;
    }

    // The site-relative form of an address ("/css/a.css"), or null when it is not below the
    // base.
    function relativeForm(address) {
        var base = glimmora.base;
        if (!base)
            return null;
        var full = normalizeAddress(absolute(address));
        var lower = full.toLowerCase();
        var at = lower.indexOf(base.toLowerCase());
        if (at < 0)
            return null;
        var rest = stripQuery(full.substring(at + base.length)).replace(/\/\/+/g, '/');
        if (rest.charAt(0) !== '/')
            rest = '/' + rest;
        return rest;
    }

    function countsAsStyleSheet(rel, address, needCss) {
        var words = (rel || '').toLowerCase().split(/[\s\/]+/);
        var isSheet = false;
        for (var i = 0; i < words.length; ++i) {
            if (words[i] === 'stylesheet')
                isSheet = true;
        }
        if (!isSheet || !address)
            return false;
        var lower = address.toLowerCase();
        var base = (glimmora.base || '').toLowerCase();
        if (!(base && lower.indexOf(base) >= 0) && /^https?:/.test(lower))
            return false;
        return !needCss || lower.indexOf('.css') >= 0;
    }

    // ---- the style-sheet map ---------------------------------------------------------------

    function addEntry(styles, relative, entry) {
        var slash = relative.lastIndexOf('/');
        var folder = relative.substring(0, slash + 1);
        var name = relative.substring(slash + 1);
        if (!name)
            return false;
        if (!styles[folder])
            styles[folder] = {};
        if (styles[folder][name])
            return false;
        styles[folder][name] = entry;
        return true;
    }

    function scanStyleSheets() {
        var styles = {};
        var count = 0;
        var links = document.getElementsByTagName('link');
        for (var i = 0; i < links.length; ++i) {
            var link = links[i];
            var address = link.href || link.getAttribute('href');
            if (!countsAsStyleSheet(link.getAttribute('rel'), address, true))
                continue;
            var relative = relativeForm(address);
            if (relative && addEntry(styles, relative, link))
                ++count;
        }
        var styleElements = document.getElementsByTagName('style');
        var importPattern = /@import\s+url\(\s*(['"]?)([^'")]+)\1\s*\)/gi;
        for (var j = 0; j < styleElements.length; ++j) {
            var text = styleElements[j].textContent || styleElements[j].innerText || '';
            var match;
            importPattern.lastIndex = 0;
            while ((match = importPattern.exec(text)) !== null) {
                var url = match[2];
                if (!countsAsStyleSheet('stylesheet', absolute(url), false))
                    continue;
                var imported = relativeForm(url);
                if (imported && addEntry(styles, imported, { rel: 'stylesheet', href: url, imported: true }))
                    ++count;
            }
        }
        glimmora.stylesheets = { styles: styles, count: count };
    }

    function findEntry(path, file) {
        var folder = glimmora.stylesheets.styles[path];
        return folder && Object.prototype.hasOwnProperty.call(folder, file) ? folder[file] : null;
    }

    function previewKey(path, file) {
        var key = (path || '') + (file || '');
        return key.charAt(0) === '/' ? key : '/' + key;
    }

    function removePreviewStyles(path, file) {
        var key = previewKey(path, file);
        var list = previewStyles[key] || [];
        for (var i = 0; i < list.length; ++i) {
            if (list[i].parentNode)
                list[i].parentNode.removeChild(list[i]);
            if (list[i].glimmoraLink)
                list[i].glimmoraLink.disabled = false;
        }
        delete previewStyles[key];
    }

    // The address without any glimmora_nocache or _glimmora_nocache parameter.
    function withoutNoCache(address) {
        var hashAt = address.indexOf('#');
        var hash = hashAt < 0 ? '' : address.substring(hashAt);
        var rest = hashAt < 0 ? address : address.substring(0, hashAt);
        var queryAt = rest.indexOf('?');
        if (queryAt < 0)
            return address;
        var kept = [];
        var params = rest.substring(queryAt + 1).split('&');
        for (var i = 0; i < params.length; ++i) {
            var name = params[i].split('=')[0];
            if (params[i] !== '' && name !== 'glimmora_nocache' && name !== '_glimmora_nocache')
                kept.push(params[i]);
        }
        return rest.substring(0, queryAt) + (kept.length ? '?' + kept.join('&') : '') + hash;
    }

    function withParameter(address, parameter) {
        return address + (address.indexOf('?') < 0 ? '?' : '&') + parameter;
    }

    // Previews and removals that came while their sheet was loading anew, by "/" + path + file;
    // they are applied once the new sheet is there.
    var waitingForSheet = {};

    function whenSheetReady(context, apply) {
        var list = waitingForSheet[previewKey(context.path, context.file)];
        if (list)
            list.push(function () {
                apply(context);
            });
        else
            apply(context);
    }

    function reloadStyleSheet(path, file) {
        var entry = findEntry(path, file);
        if (!entry)
            return;
        var address = withoutNoCache(entry.href || '');
        var now = new Date().getTime();
        var key = previewKey(path, file);
        var oldSheet = sheetOf(entry);
        var inPlace = glimmora.stylesheets.count > 1 && !entry.imported;
        var link = entry;
        if (inPlace) {
            entry.href = withParameter(address, '_glimmora_nocache=' + now);
        } else {
            link = document.createElement('link');
            link.setAttribute('rel', 'stylesheet');
            link.setAttribute('type', 'text/css');
            link.setAttribute('href', withParameter(address, 'glimmora_nocache=' + now));
            glimmora.stylesheets.styles[path][file] = link;
            head().appendChild(link);
        }
        var waiting = waitingForSheet[key] || [];
        waitingForSheet[key] = waiting;
        var done = false;
        var started = now;
        var finish = function () {
            if (done)
                return;
            done = true;
            if (!inPlace && entry.parentNode)
                entry.parentNode.removeChild(entry);
            removePreviewStyles(path, file);
            if (waitingForSheet[key] === waiting) {
                delete waitingForSheet[key];
                for (var i = 0; i < waiting.length; ++i)
                    waiting[i]();
            }
        };
        var poll = function () {
            if (done)
                return;
            var loaded = false;
            try {
                var sheet = link.sheet;
                loaded = !!(sheet && sheet !== oldSheet && sheet.cssRules && sheet.cssRules.length > 0);
            } catch (e) {
            }
            if (loaded || new Date().getTime() - started >= 1000)
                finish();
            else
                window.setTimeout(poll, 10);
        };
        window.setTimeout(poll, 10);
    }

    function reloadAll() {
        var styles = glimmora.stylesheets.styles;
        for (var folder in styles) {
            if (!Object.prototype.hasOwnProperty.call(styles, folder))
                continue;
            for (var name in styles[folder]) {
                if (Object.prototype.hasOwnProperty.call(styles[folder], name))
                    reloadStyleSheet(folder, name);
            }
        }
    }

    // ---- previews on CSS rules -------------------------------------------------------------
    //
    // A preview makes the page's copy of one rule say what the edited rule says: the rule's
    // declarations are replaced in place (so media queries, order and specificity still decide).
    // The copy holds the document's switched-on rules in the document's order: a rule it lacks
    // is inserted in its place, a rule switched off, removed or moved away is taken out. The
    // first change of a rule remembers its text, so that a withdrawal puts it back. Pages opened
    // from files cannot read their sheets' rules; there the edited sheet's whole text, sent once,
    // stands in for the linked sheet, and later previews patch that copy.

    var scratchDocument = null;
    var chainKeyCache = {};

    // The key by which the page and Glimmora both group a rule with its namesakes: its selector
    // texts and those of the blocks around it, without what spellings of one selector differ in
    // (case, blanks, quotes, the '&' and '*' that go without saying, "::" for ':'). Rules that
    // share a key are told apart by their order, so a key that joins more rules than the browser
    // would is safe, and one that splits them is not.
    function selectorKey(text) {
        return String(text).replace(/[A-Z]+/g, function (upper) {
            return upper.toLowerCase();
        }).replace(/[ \t\n\r\f\v"'&*]+/g, '').replace(/:+/g, ':');
    }

    function sheetOf(entry) {
        try {
            return entry.sheet || entry.styleSheet || null;
        } catch (e) {
            return null;
        }
    }

    function rulesOf(container) {
        try {
            return container.cssRules || container.rules || null;
        } catch (e) {
            return null;
        }
    }

    // The header of a rule as this browser writes it: a style rule's selector text, a grouping
    // rule's condition ("@media (max-width: 600px)"); null for a rule that holds no rules.
    function headerOf(rule) {
        if (rule.selectorText !== undefined)
            return rule.selectorText;
        if (!rulesOf(rule))
            return null;
        if (rule.media && rule.media.mediaText !== undefined)
            return '@media ' + rule.media.mediaText;
        if (window.CSSSupportsRule && rule instanceof window.CSSSupportsRule)
            return '@supports ' + rule.conditionText;
        var text = rule.cssText || '';
        var brace = text.indexOf('{');
        return brace < 0 ? null : text.substring(0, brace);
    }

    // Calls visit(rule, key) for every style rule below container in sheet order, nested style
    // rules after the rule that holds them; key names the rule with the rules around it.
    function walkStyleRules(container, visit) {
        var walk = function (parent, prefix) {
            var rules = rulesOf(parent);
            for (var i = 0; rules && i < rules.length; ++i) {
                var rule = rules[i];
                var header = headerOf(rule);
                if (header === null)
                    continue;
                if (rule.selectorText !== undefined && rule.style)
                    visit(rule, selectorKey(prefix + header));
                walk(rule, prefix + header + '{');
            }
        };
        walk(container, '');
    }

    // The keys of the rule that the selector texts name (outermost first) and of each rule
    // around it, outermost first, spelt as this browser writes them: the texts are parsed in a
    // detached document, so "(max-width:600px)" and "(max-width: 600px)" give one key.
    function chainKeys(rules) {
        var source = '';
        for (var i = 0; i < rules.length; ++i)
            source += rules[i] + '{';
        for (var j = 0; j < rules.length; ++j)
            source += '}';
        if (Object.prototype.hasOwnProperty.call(chainKeyCache, source))
            return chainKeyCache[source];
        var keys = [];
        try {
            if (!scratchDocument)
                scratchDocument = document.implementation.createHTMLDocument('');
            var style = scratchDocument.createElement('style');
            style.textContent = source;
            scratchDocument.getElementsByTagName('head')[0].appendChild(style);
            var container = style.sheet;
            var prefix = '';
            while (keys.length < rules.length) {
                var list = rulesOf(container);
                var header = list && list.length === 1 ? headerOf(list[0]) : null;
                if (header === null)
                    break;
                prefix += (keys.length ? '{' : '') + header;
                keys.push(selectorKey(prefix));
                container = list[0];
            }
            style.parentNode.removeChild(style);
        } catch (e) {
            keys = [];
        }
        if (keys.length < rules.length) {
            // This browser keeps no rule of some of the texts: they stand as written.
            keys = [];
            for (var k = 0; k < rules.length; ++k)
                keys.push(selectorKey(rules.slice(0, k + 1).join('{')));
        }
        chainKeyCache[source] = keys;
        return keys;
    }

    // What the previews did to a sheet: the first text of each rule they changed, the rules
    // they added, and every rule added or taken out in order, each with its place (the index of
    // each rule around it in its parent, outermost first), so that a withdrawal undoes them.
    function previewRecord(sheet) {
        if (!sheet.glimmora)
            sheet.glimmora = { changed: [], inserted: [], journal: [] };
        return sheet.glimmora;
    }

    function indexIn(list, item) {
        for (var i = 0; list && i < list.length; ++i) {
            if (list[i] === item)
                return i;
        }
        return -1;
    }

    function pathOf(sheet, rule) {
        var path = [];
        for (var item = rule; item; item = item.parentRule)
            path.unshift(indexIn(rulesOf(item.parentRule || sheet), item));
        return path;
    }

    function ruleAt(sheet, path) {
        var item = sheet;
        for (var i = 0; item && i < path.length; ++i) {
            var list = rulesOf(item);
            item = list && path[i] >= 0 && path[i] < list.length ? list[path[i]] : null;
        }
        return item;
    }

    // The rules of the sheet that the context names: all of them with its key, in sheet order,
    // and the one at context.index among them (every one when the message gives no index).
    function targetRules(sheet, context) {
        var found = [];
        if (!context.rules || !context.rules.length)
            return { key: null, all: found, rules: found };
        var keys = chainKeys(context.rules);
        var key = keys[keys.length - 1];
        walkStyleRules(sheet, function (rule, ruleKey) {
            if (ruleKey === key)
                found.push(rule);
        });
        var rules = found;
        if (typeof context.index === 'number')
            rules = context.index < found.length ? [found[context.index]] : [];
        return { key: key, all: found, rules: rules };
    }

    function declarationsText(properties) {
        var text = '';
        for (var i = 0; properties && i < properties.length; ++i) {
            if (properties[i].name)
                text += properties[i].name + ': ' + properties[i].value + '; ';
        }
        return text;
    }

    function isInserted(sheet, rule) {
        var record = previewRecord(sheet);
        for (var item = rule; item; item = item.parentRule) {
            if (indexIn(record.inserted, item) >= 0)
                return true;
        }
        return false;
    }

    function rememberRule(sheet, rule) {
        var record = previewRecord(sheet);
        if (isInserted(sheet, rule))
            return;
        for (var i = 0; i < record.changed.length; ++i) {
            if (record.changed[i].rule === rule)
                return;
        }
        record.changed.push({ rule: rule, text: rule.style.cssText });
    }

    // The rule's declarations become the text. The browser keeps the declarations that follow
    // a nested rule apart; the text holds them all, so those are emptied.
    function setRuleText(sheet, rule, text) {
        try {
            rememberRule(sheet, rule);
            rule.style.cssText = text;
            var inner = rulesOf(rule);
            for (var i = 0; inner && i < inner.length; ++i) {
                if (inner[i].selectorText === undefined && inner[i].style && !rulesOf(inner[i])) {
                    rememberRule(sheet, inner[i]);
                    inner[i].style.cssText = '';
                }
            }
        } catch (e) {
        }
    }

    // Inserts the rule text at index at of container and records it.
    function addRule(sheet, container, source, at) {
        try {
            container.insertRule(source, at);
            var inserted = rulesOf(container)[at];
            var record = previewRecord(sheet);
            record.inserted.push(inserted);
            record.journal.push({ op: 'insert', path: pathOf(sheet, inserted) });
        } catch (e) {
        }
    }

    // Wraps the declarations in the rule's selectors from the given depth of its blocks on.
    function ruleSource(rules, depth, declarations) {
        var source = '';
        for (var j = depth; j < rules.length; ++j)
            source += rules[j] + '{';
        source += declarations;
        for (var k = depth; k < rules.length; ++k)
            source += '}';
        return source;
    }

    // Adds the rule at the end of the rule that holds it (with the rules around it at the end of
    // the sheet when the sheet has none).
    function insertRule(sheet, rules, text) {
        var container = sheet;
        var depth = 0;
        if (rules.length > 1) {
            var blockKey = chainKeys(rules)[rules.length - 2];
            var match = null;
            var look = function (parent, prefix) {
                var list = rulesOf(parent);
                for (var i = 0; list && i < list.length; ++i) {
                    var header = rulesOf(list[i]) ? headerOf(list[i]) : null;
                    if (header === null)
                        continue;
                    var key = selectorKey(prefix + header);
                    if (key === blockKey)
                        match = list[i];
                    else if (blockKey.indexOf(key + '{') === 0)
                        look(list[i], prefix + header + '{');
                }
            };
            look(sheet, '');
            if (match) {
                container = match;
                depth = rules.length - 1;
            }
        }
        var list = rulesOf(container);
        if (list)
            addRule(sheet, container, ruleSource(rules, depth, text), list.length);
    }

    // Where a rule that rules names goes just after (or before) the rule neighbour of the copy:
    // in the innermost of the rules around the neighbour that hold the rule too, or in the
    // neighbour itself when it holds the rule (first there). depth says how many of the rules
    // around the rule that place has; null when there is no place.
    function placeBeside(neighbour, rules, after) {
        var chain = [];
        for (var item = neighbour; item; item = item.parentRule)
            chain.unshift(item);
        var keys = chainKeys(rules);
        var depth = 0;
        var prefix = '';
        while (depth + 1 < rules.length && depth < chain.length) {
            var header = headerOf(chain[depth]);
            if (header === null || selectorKey(prefix + header) !== keys[depth])
                break;
            prefix += header + '{';
            ++depth;
        }
        var container = depth ? chain[depth - 1] : null;
        if (depth === chain.length)
            return after ? { container: container, depth: depth, at: 0 } : null;
        var at = indexIn(rulesOf(container || neighbour.parentStyleSheet), chain[depth]);
        return at < 0 ? null : { container: container, depth: depth, at: after ? at + 1 : at };
    }

    // Adds a rule the copy lacks where the document has it: just after the switched-on style
    // rule before it (context.after) or just before the one after it (context.before), whichever
    // shares more of the rules around the rule; the ones the place lacks are written around
    // the rule. So the copy's cascade order is the document's.
    function insertAtPlace(sheet, context, declarations) {
        var rules = context.rules;
        var best = null;
        var sides = [context.after, context.before];
        for (var i = 0; i < sides.length; ++i) {
            var found = sides[i] ? targetRules(sheet, sides[i]).rules : [];
            var place = found.length ? placeBeside(found[0], rules, i === 0) : null;
            if (place && (!best || place.depth > best.depth))
                best = place;
        }
        if (!best) {
            if (context.after || context.before)
                insertRule(sheet, rules, declarations);
            else
                addRule(sheet, sheet, ruleSource(rules, 0, declarations), rulesOf(sheet).length);
            return;
        }
        addRule(sheet, best.container || sheet, ruleSource(rules, best.depth, declarations), best.at);
    }

    // Takes the rule out of the copy; a withdrawal puts it back as the sheet had it.
    function deleteRule(sheet, rule) {
        var record = previewRecord(sheet);
        var path = pathOf(sheet, rule);
        // What is put back is the rule as the sheet had it, with the rules it holds.
        for (var i = record.changed.length - 1; i >= 0; --i) {
            var item = record.changed[i].rule;
            while (item && item !== rule)
                item = item.parentRule;
            if (!item)
                continue;
            try {
                record.changed[i].rule.style.cssText = record.changed[i].text;
            } catch (e) {
            }
            record.changed.splice(i, 1);
        }
        var text = rule.cssText;
        try {
            (rule.parentRule || sheet).deleteRule(path[path.length - 1]);
        } catch (e) {
            return;
        }
        var own = indexIn(record.inserted, rule);
        if (own >= 0)
            record.inserted.splice(own, 1);
        record.journal.push({ op: 'delete', path: path, text: text });
    }

    // Puts every rule the previews changed back as it was, removes the rules they added and
    // puts back the rules they took out.
    function restoreSheet(sheet) {
        if (!sheet || !sheet.glimmora)
            return;
        var record = sheet.glimmora;
        for (var i = 0; i < record.changed.length; ++i) {
            try {
                record.changed[i].rule.style.cssText = record.changed[i].text;
            } catch (e) {
            }
        }
        for (var j = record.journal.length - 1; j >= 0; --j) {
            var step = record.journal[j];
            var at = step.path[step.path.length - 1];
            var container = ruleAt(sheet, step.path.slice(0, step.path.length - 1));
            try {
                if (step.op === 'insert')
                    container.deleteRule(at);
                else
                    container.insertRule(step.text, at);
            } catch (e) {
            }
        }
        sheet.glimmora = { changed: [], inserted: [], journal: [] };
    }

    // The value and priority a property had in the rule before the first preview.
    function originalValue(sheet, rule, name) {
        var record = previewRecord(sheet);
        for (var i = 0; i < record.changed.length; ++i) {
            if (record.changed[i].rule !== rule)
                continue;
            var probe = (scratchDocument || document.implementation.createHTMLDocument('')).createElement('div');
            probe.style.cssText = record.changed[i].text;
            return { value: probe.style.getPropertyValue(name), priority: probe.style.getPropertyPriority(name) };
        }
        return null;
    }

    // Rewrites the relative addresses of a sheet's text against the sheet's own address, so that
    // the text means the same in a style element of the page.
    function rebased(text, address) {
        var resolve = function (url) {
            if (!url || /^([a-z][a-z0-9+.\-]*:|#)/i.test(url))
                return url;
            try {
                return new URL(url, address).href;
            } catch (e) {
                return url;
            }
        };
        return text.replace(/url\(\s*(['"]?)([^'")]*)\1\s*\)/gi, function (all, quote, url) {
            return 'url(' + quote + resolve(url) + quote + ')';
        }).replace(/@import\s+(['"])([^'"]*)\1/gi, function (all, quote, url) {
            return '@import ' + quote + resolve(url) + quote;
        });
    }

    // File pages: the edited sheet's text replaces the linked sheet where the link stands.
    function showSheetText(context) {
        var entry = findEntry(context.path, context.file);
        if (!entry || entry.imported || !entry.parentNode)
            return false;
        var key = previewKey(context.path, context.file);
        var list = previewStyles[key] || [];
        var style = list.length ? list[0] : null;
        if (!style || style.glimmoraLink !== entry) {
            removePreviewStyles(context.path, context.file);
            style = document.createElement('style');
            style.setAttribute('type', 'text/css');
            style.glimmoraLink = entry;
            entry.parentNode.insertBefore(style, entry);
            previewStyles[key] = [style];
        }
        style.textContent = rebased(context.sheet, entry.href || entry.getAttribute('href') || '');
        entry.disabled = true;
        return true;
    }

    // File pages: the style element that shows the edited sheet's text in the link's place,
    // whose rules the page can read and patch, or null before the first whole text came.
    function sheetCopy(context) {
        var list = previewStyles[previewKey(context.path, context.file)] || [];
        var style = list.length ? list[0] : null;
        if (!style || !style.glimmoraLink || !style.parentNode)
            return null;
        return sheetOf(style);
    }

    function patchSheet(sheet, context) {
        var rules = context.rules;
        if (!sheet || !rules || !rules.length)
            return;
        var target = targetRules(sheet, context);
        if (target.key === null)
            return;
        var declarations = declarationsText(context.properties);
        if (typeof context.count === 'number') {
            // The copy holds the rule's switched-on namesakes, in the document's order.
            if (context.live === false) {
                if (target.all.length > context.count && target.rules.length)
                    deleteRule(sheet, target.rules[0]);
                return;
            }
            if (target.all.length < context.count) {
                insertAtPlace(sheet, context, declarations);
                return;
            }
        }
        if (!target.rules.length) {
            if (declarations)
                insertRule(sheet, rules, declarations);
            return;
        }
        for (var r = 0; r < target.rules.length; ++r)
            setRuleText(sheet, target.rules[r], declarations);
    }

    function previewCss(context) {
        var rules = context.rules;
        var properties = context.properties;
        if (isFilePage()) {
            if (typeof context.sheet === 'string' && showSheetText(context))
                return;
            var copy = sheetCopy(context);
            if (copy) {
                patchSheet(copy, context);
                return;
            }
            if (!rules || !rules.length)
                return;
            var text = '';
            for (var i = 0; i < rules.length; ++i)
                text += rules[i] + '{';
            text += declarationsText(properties);
            for (var k = 0; k < rules.length; ++k)
                text += '}';
            var style = document.createElement('style');
            style.setAttribute('type', 'text/css');
            style.textContent = text;
            head().appendChild(style);
            var key = previewKey(context.path, context.file);
            (previewStyles[key] = previewStyles[key] || []).push(style);
            return;
        }
        var entry = findEntry(context.path, context.file);
        patchSheet(entry ? sheetOf(entry) : null, context);
    }

    // A removed rule leaves the page's copy; a removed declaration gets back what its rule had
    // before the previews. What the page's own code set on its elements is never touched.
    function cssRemove(context) {
        var entry = isFilePage() ? null : findEntry(context.path, context.file);
        var sheet = entry ? sheetOf(entry) : isFilePage() ? sheetCopy(context) : null;
        // A rule the written sheet holds as a comment is not in the copy.
        if (!sheet || !context.rules || context.live === false)
            return;
        var target = targetRules(sheet, context);
        for (var i = 0; i < target.rules.length; ++i) {
            var rule = target.rules[i];
            if (context.type === 'rule') {
                // The document holds the rule still: a copy with fewer namesakes lacks it.
                if (typeof context.count === 'number') {
                    if (target.all.length >= context.count)
                        deleteRule(sheet, rule);
                } else if (isInserted(sheet, rule)) {
                    deleteRule(sheet, rule);
                } else {
                    setRuleText(sheet, rule, '');
                }
            } else if (context.type === 'property' && context.property) {
                var saved = originalValue(sheet, rule, context.property);
                if (!saved)
                    continue;
                try {
                    if (saved.value)
                        rule.style.setProperty(context.property, saved.value, saved.priority);
                    else
                        rule.style.removeProperty(context.property);
                } catch (e) {
                }
            }
        }
    }

    // Withdraws every preview of the named file ("css/a.css", "/css/a.css" or "css\a.css").
    function previewCssRemove(context) {
        var wanted = String(context.file || '').replace(/\\/g, '/');
        if (wanted.charAt(0) !== '/')
            wanted = '/' + wanted;
        var slash = wanted.lastIndexOf('/');
        var path = wanted.substring(0, slash + 1);
        var file = wanted.substring(slash + 1);
        removePreviewStyles(path, file);
        var entry = findEntry(path, file);
        restoreSheet(entry ? sheetOf(entry) : null);
    }

    // ---- the socket ------------------------------------------------------------------------

    function send(event, context) {
        if (!socket || state !== 'connected')
            return;
        try {
            socket.send(JSON.stringify({ event: event, context: context }));
        } catch (e) {
        }
    }

    function stopReconnectTimer() {
        if (reconnectTimer !== null) {
            window.clearInterval(reconnectTimer);
            reconnectTimer = null;
        }
    }

    function startReconnectTimer() {
        if (reconnectTimer === null)
            reconnectTimer = window.setInterval(glimmora.reconnect, options.reconnectTimeout);
    }

    function pageProtocol() {
        var location = window.location;
        if (location.protocol === 'file:' && location.host)
            return 'smb';
        return location.protocol;
    }

    function onOpen() {
        stopReconnectTimer();
        state = 'connected';
        scanStyleSheets();
        send('connect', { base: glimmora.base, protocol: pageProtocol(), css: glimmora.files() });
        call(options.onConnect);
        reloadAll();
    }

    function onClose() {
        var previous = state;
        if (previous === 'connecting') {
            state = 'connection_error';
            call(options.onError);
        } else {
            state = 'disconnected';
            call(options.onDisconnect);
        }
        if (previous !== 'connecting' && previous !== 'request-disconnect')
            startReconnectTimer();
        else
            picker.off();
        socket = null;
    }

    function onMessage(event) {
        var message;
        try {
            message = JSON.parse(event.data);
        } catch (e) {
            return;
        }
        if (!message || typeof message !== 'object' || !message.event)
            return;
        var context = message.context || {};
        try {
            switch (message.event) {
            case 'file_modified':
                reloadStyleSheet(context.path, context.file);
                break;
            case 'preview_css':
                whenSheetReady(context, previewCss);
                break;
            case 'preview_css_remove':
                previewCssRemove(context);
                break;
            case 'css_remove':
                whenSheetReady(context, cssRemove);
                break;
            case 'code':
                onCode(context.code);
                break;
            case 'enable_targeting':
                if (context.enabled)
                    picker.on();
                else
                    picker.off();
                break;
            }
        } catch (e) {
        }
    }

    function unwire(old) {
        old.onopen = old.onclose = old.onerror = old.onmessage = null;
    }

    function openSocket() {
        var created = new window.WebSocket('ws://' + options.host + ':' + options.wsPort + '/');
        // Events of a socket that another one has replaced are not ours any more.
        var own = function (handler) {
            return function (event) {
                if (socket === created || (socket === null && handler === onClose))
                    handler(event);
            };
        };
        created.onopen = own(onOpen);
        created.onclose = own(onClose);
        created.onerror = own(function () {
            call(options.onError);
        });
        created.onmessage = own(onMessage);
        socket = created;
    }

    function onCode(code) {
        if (!socket)
            return;
        if (code === 3) {
            var old = socket;
            unwire(old);
            try {
                old.close();
            } catch (e) {
            }
            state = 'connecting';
            openSocket();
        } else if (code === 4) {
            state = 'request-disconnect';
            var closing = socket;
            socket = null;
            try {
                closing.close();
            } catch (e) {
            }
            window.setTimeout(stopReconnectTimer, 100);
            picker.off();
        }
    }

    // ---- the element picker ----------------------------------------------------------------

    var picker = (function () {
        var enabled = false;
        var sheetAdded = false;
        var parts = null;  // overlay, highlight, active highlight, breadcrumb bar
        var picked = null;
        var pointer = { x: 0, y: 0 };
        var pickTimer = null;
        var lastPick = 0;
        var removeTimer = null;
        var overBar = false;

        var pickerSheet =
            '.glimmora_overlay{position:fixed;left:0;top:0;width:100%;height:100%;background:#000;' +
            'opacity:0.2;z-index:2000000000;cursor:crosshair;}' +
            '.glimmora_highlight{position:fixed;display:none;background:#7A7AFF;border:1px solid #0000CD;' +
            'opacity:0.4;z-index:2000000001;cursor:crosshair;}' +
            '.glimmora_active_highlight{position:fixed;display:none;background:#FF7A7A;border:1px solid #CD0000;' +
            'opacity:0.4;z-index:2000000002;cursor:pointer;}' +
            '.glimmora_breadcrumb_bar{position:fixed;left:0;bottom:0;font-size:10pt;background:#E6E6E6;' +
            'border:1px solid #C1C1C1;z-index:2000000002;padding:4px;}' +
            '.glimmora_breadcrumb_bar_crumbs{display:inline-block;max-width:600px;vertical-align:middle;}' +
            '.glimmora_crumb{display:inline-block;margin:2px;}' +
            '.glimmora_crumb_btn{font:bold 10pt arial,sans-serif;color:#fff;text-shadow:0 1px 0 #689324;' +
            'background:#9dce2c;background:linear-gradient(to bottom,#9dce2c,#8cb82b);' +
            'border:1px solid #83c41a;padding:2px 6px;margin:0;cursor:pointer;}' +
            '.glimmora_crumb_btn_active{color:#306108;}' +
            '.glimmora_crumb .glimmora_crumb_btn:first-child{border-radius:6px 0 0 6px;}' +
            '.glimmora_crumb .glimmora_crumb_btn:last-child{border-radius:0 6px 6px 0;}' +
            '.glimmora_crumb .glimmora_crumb_btn:only-child{border-radius:6px;}' +
            '.glimmora_create_rule{margin-left:10px;padding-left:10px;}';

        function make(className) {
            var element = document.createElement('div');
            element.className = className;
            return element;
        }

        function each(callback) {
            if (!parts)
                return;
            for (var i = 0; i < parts.length; ++i)
                callback(parts[i]);
        }

        function scrollOffset() {
            return {
                x: window.pageXOffset || document.documentElement.scrollLeft || 0,
                y: window.pageYOffset || document.documentElement.scrollTop || 0
            };
        }

        function frame(target, element) {
            var root = document.documentElement;
            if (!element || !element.attributes || element === root) {
                target.style.display = 'none';
                return;
            }
            if (element === document.body) {
                target.style.left = '0px';
                target.style.top = '0px';
                target.style.width = (window.innerWidth - 2) + 'px';
                target.style.height = (window.innerHeight - 2) + 'px';
                target.style.display = 'block';
                return;
            }
            var computed = window.getComputedStyle(element, null);
            var width = parseFloat(computed.width) + parseFloat(computed.paddingLeft) + parseFloat(computed.paddingRight);
            var height = parseFloat(computed.height) + parseFloat(computed.paddingTop) +
                parseFloat(computed.paddingBottom);
            var left = 0;
            var top = 0;
            for (var node = element; node; node = node.offsetParent) {
                left += node.offsetLeft;
                top += node.offsetTop;
            }
            var scroll = scrollOffset();
            target.style.left = (left - scroll.x) + 'px';
            target.style.top = (top - scroll.y) + 'px';
            target.style.width = width + 'px';
            target.style.height = height + 'px';
            target.style.display = 'block';
        }

        function pick() {
            pickTimer = null;
            lastPick = new Date().getTime();
            each(function (part) {
                part.setAttribute('data-glimmora-display', part.style.display);
                part.style.display = 'none';
            });
            var element = document.elementFromPoint(pointer.x, pointer.y);
            each(function (part) {
                part.style.display = part.getAttribute('data-glimmora-display');
            });
            if (element === document.documentElement)
                element = document.body;
            if (element !== picked) {
                picked = element;
                if (!overBar)
                    frame(parts[1], picked);
            }
        }

        function button(text, className, onClick) {
            var element = document.createElement('button');
            element.setAttribute('type', 'button');
            element.className = className;
            element.textContent = text;
            element.onclick = onClick;
            return element;
        }

        function barSelector(bar) {
            var groups = bar.getElementsByClassName('glimmora_breadcrumb_bar_crumbs');
            var out = [];
            if (!groups.length)
                return '';
            var crumbs = groups[0].childNodes;
            for (var i = 0; i < crumbs.length; ++i) {
                var text = '';
                var buttons = crumbs[i].childNodes;
                for (var j = 0; j < buttons.length; ++j) {
                    if (/\bglimmora_crumb_btn_active\b/.test(buttons[j].className))
                        text += buttons[j].textContent;
                }
                if (text)
                    out.push(text);
            }
            return out.join(' ');
        }

        function select(event) {
            if (event && event.preventDefault)
                event.preventDefault();
            if (!picked)
                return false;
            var highlight = parts[1];
            var active = parts[2];
            active.style.left = highlight.style.left;
            active.style.top = highlight.style.top;
            active.style.width = highlight.style.width;
            active.style.height = highlight.style.height;
            active.style.display = highlight.style.display;

            var groups = [];
            for (var node = picked; node && node !== document.documentElement && node.nodeType === 1;
                 node = node.parentNode) {
                var items = [node.tagName];
                if (node.id)
                    items.push('#' + node.id);
                var classes = (typeof node.className === 'string' ? node.className : '').split(/\s+/);
                for (var c = 0; c < classes.length; ++c) {
                    if (classes[c])
                        items.push('.' + classes[c]);
                }
                groups.unshift(items);
            }

            var bar = parts[3];
            while (bar.firstChild)
                bar.removeChild(bar.firstChild);
            var crumbs = make('glimmora_breadcrumb_bar_crumbs');
            var toggle = function () {
                this.className = /\bglimmora_crumb_btn_active\b/.test(this.className)
                    ? 'glimmora_crumb_btn' : 'glimmora_crumb_btn glimmora_crumb_btn_active';
            };
            for (var g = 0; g < groups.length; ++g) {
                var crumb = make('glimmora_crumb');
                for (var k = 0; k < groups[g].length; ++k)
                    crumb.appendChild(button(groups[g][k], 'glimmora_crumb_btn', toggle));
                crumbs.appendChild(crumb);
            }
            bar.appendChild(crumbs);
            var filter = make('glimmora_crumb glimmora_create_rule');
            filter.appendChild(button('Filter', 'glimmora_crumb_btn', function () {
                glimmora.applyFilter(barSelector(bar));
            }));
            bar.appendChild(filter);
            var create = make('glimmora_crumb glimmora_create_rule');
            create.appendChild(button('Create Rule', 'glimmora_crumb_btn', function () {
                glimmora.createRule(barSelector(bar));
            }));
            bar.appendChild(create);
            return false;
        }

        function reposition() {
            if (parts && picked && !overBar)
                frame(parts[1], picked);
        }

        function barOver() {
            overBar = true;
            if (parts)
                parts[1].style.display = 'none';
        }

        function barOut() {
            overBar = false;
            reposition();
        }

        function create() {
            if (!sheetAdded) {
                var style = document.createElement('style');
                style.setAttribute('type', 'text/css');
                style.textContent = pickerSheet;
                head().appendChild(style);
                sheetAdded = true;
            }
            parts = [make('glimmora_overlay'), make('glimmora_highlight'), make('glimmora_active_highlight'),
                     make('glimmora_breadcrumb_bar')];
            for (var i = 0; i < parts.length; ++i)
                document.body.appendChild(parts[i]);
            for (var j = 0; j < 3; ++j)
                parts[j].onclick = select;
            parts[3].onmouseover = barOver;
            parts[3].onmouseout = barOut;
            window.addEventListener('scroll', reposition, false);
        }

        function destroy() {
            if (!parts)
                return;
            window.removeEventListener('scroll', reposition, false);
            each(function (part) {
                if (part.parentNode)
                    part.parentNode.removeChild(part);
            });
            parts = null;
            picked = null;
            overBar = false;
        }

        function inBar(target) {
            for (var node = target; node; node = node.parentNode) {
                if (parts && node === parts[3])
                    return true;
            }
            return false;
        }

        function onMove(event) {
            if (removeTimer !== null) {
                window.clearTimeout(removeTimer);
                removeTimer = null;
            }
            if (!parts)
                create();
            if (inBar(event.target))
                return;
            pointer.x = event.clientX;
            pointer.y = event.clientY;
            if (pickTimer === null) {
                pickTimer = window.setTimeout(pick, 50);
            } else if (new Date().getTime() - lastPick < 750) {
                window.clearTimeout(pickTimer);
                pickTimer = window.setTimeout(pick, 50);
            }
        }

        function onOut() {
            if (removeTimer !== null)
                window.clearTimeout(removeTimer);
            removeTimer = window.setTimeout(function () {
                removeTimer = null;
                destroy();
            }, 1500);
        }

        return {
            on: function () {
                if (enabled)
                    return;
                enabled = true;
                document.addEventListener('mousemove', onMove, false);
                document.addEventListener('mouseout', onOut, false);
            },
            off: function () {
                if (!enabled)
                    return;
                enabled = false;
                document.removeEventListener('mousemove', onMove, false);
                document.removeEventListener('mouseout', onOut, false);
                if (pickTimer !== null)
                    window.clearTimeout(pickTimer);
                if (removeTimer !== null)
                    window.clearTimeout(removeTimer);
                pickTimer = removeTimer = null;
                destroy();
            },
            isOn: function () {
                return enabled;
            }
        };
    })();

    // ---- the public object -----------------------------------------------------------------

    glimmora.base = computeBase();
    glimmora.stylesheets = { styles: {}, count: 0 };

    glimmora.connect = function (given) {
        if (state === 'connecting' || state === 'connected')
            return;
        options = merge(given);
        var fallback = window.WebSocket && typeof window.WebSocket.__initialize === 'function';
        if (fallback && !flashInitialised) {
            flashInitialised = true;
            if (options.swfWebSocketPath)
                window.WEB_SOCKET_SWF_LOCATION = options.swfWebSocketPath;
            whenLoaded(function () {
                window.WebSocket.__initialize();
            });
        }
        whenLoaded(function () {
            if (state === 'connecting' || state === 'connected')
                return;
            if (!window.WebSocket) {
                window.alert('Glimmora: WebSocket not supported by this browser.\n\n' +
                             'Please ensure you have Flash Player 10+ for WebSocket fallback.');
                return;
            }
            state = 'connecting';
            try {
                openSocket();
            } catch (e) {
                state = 'connection_error';
                call(options.onError);
            }
        });
    };

    glimmora.reconnect = function () {
        glimmora.connect(options);
    };

    glimmora.disconnect = function () {
        stopReconnectTimer();
        if (socket) {
            state = 'request-disconnect';
            var closing = socket;
            socket = null;
            try {
                closing.close();
            } catch (e) {
            }
        }
    };

    glimmora.status = function () {
        return state;
    };

    glimmora.files = function () {
        var out = {};
        var styles = glimmora.stylesheets.styles;
        for (var folder in styles) {
            if (!Object.prototype.hasOwnProperty.call(styles, folder))
                continue;
            out[folder] = [];
            for (var name in styles[folder]) {
                if (Object.prototype.hasOwnProperty.call(styles[folder], name))
                    out[folder].push(name.split('?')[0]);
            }
        }
        return out;
    };

    function sender(event, build) {
        return function (value) {
            if (!socket)
                return false;
            send(event, build(value));
            return true;
        };
    }

    glimmora.edit = sender('edit', function (file) {
        return { file: file };
    });
    glimmora.configureConnection = sender('configure_connection', function () {
        return {};
    });
    glimmora.applyFilter = sender('apply_filter', function (text) {
        return { filter: text };
    });
    glimmora.createRule = sender('create_rule', function (text) {
        return { rule: text };
    });

    window.glimmora = glimmora;
})(window, document);
