// Runs a generated JScript model script in a context of its own with a stand-in for the
// script host: the geoprocessor object records every environment read and write, toolbox
// addition and tool call, and the record is printed as one JSON line.
"use strict";
const fs = require("fs");
const vm = require("vm");

const file = process.argv[2];
const args = process.argv.slice(3);
const log = [];
const values = {};

function initial(name) {
  const f = (...a) => { log.push(["call", name, a]); };
  f.initialOf = name;
  return f;
}

const gp = new Proxy({}, {
  get(_, name) {
    if (typeof name !== "string") return undefined;
    if (Object.prototype.hasOwnProperty.call(values, name)) {
      log.push(["get", name, values[name]]);
      return values[name];
    }
    return initial(name);
  },
  set(_, name, value) {
    const shown = typeof value === "function" ? "initial " + value.initialOf : value;
    log.push(["set", name, shown]);
    values[name] = value;
    return true;
  },
});

const WScript = {
  CreateObject(progid) {
    log.push(["create", progid]);
    return gp;
  },
  Arguments: { item: (k) => (k < args.length ? args[k] : "#") },
};

vm.runInNewContext(fs.readFileSync(file, "utf8"), { WScript }, { filename: file });
console.log(JSON.stringify(log));
