#!/usr/bin/env node
// What a Node.js program sees: Intl's zone and Date's offset.
const fs = require("fs");
const line = {
  kind: "node",
  zone: Intl.DateTimeFormat().resolvedOptions().timeZone,
  offsetMinutes: -new Date().getTimezoneOffset(),
};
fs.appendFileSync(process.env.MERIDEL_EFFECT_OUTPUT || "/dev/stdout", JSON.stringify(line) + "\n");
