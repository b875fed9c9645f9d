// Runs a script the kit would run in a page, in a sandbox with a stub page, and prints what it
// did as JSON: node run_script.js SCRIPT_FILE OUTPUT_FILE [PAGE_HOST] [storage|no-storage|throwing]
//   stored: the local storage entries set; domain: what document.domain became; calls: the calls
//   of the page callbacks (window.app.login.done and friends); error: what the script threw.
'use strict';
const fs = require('fs');
const vm = require('vm');
const [scriptFile, outputFile, pageHost = 'www.corvo.test', mode = 'storage'] = process.argv.slice(2);
const stored = {};
const calls = [];
const storage = {
  setItem(name, value) {
    if (mode === 'throwing') throw new Error('quota');
    stored[String(name)] = String(value);
  },
};
let domain = pageHost;
const document = {
  get domain() { return domain; },
  set domain(value) {
    // A page may only widen its domain to a suffix of its own host.
    if (!(value === pageHost || pageHost.endsWith('.' + value))) throw new Error('SecurityError');
    domain = value;
  },
};
const record = (name) => (...args) => { calls.push({ name, args }); };
const window = { document, app: { login: { done: record('app.login.done') } }, done: record('done') };
if (mode !== 'no-storage') window.localStorage = storage;
const context = vm.createContext({ window, document, done: window.done, app: window.app, encodeURIComponent });
let error = null;
try {
  vm.runInContext(fs.readFileSync(scriptFile, 'utf8'), context, { timeout: 1000 });
} catch (e) {
  error = String(e);
}
fs.writeFileSync(outputFile, JSON.stringify({ stored, domain, calls, error }));
