// Every message murvel_mcp sends, checked against the official MCP schema of each protocol
// version we speak: the JSON-RPC envelope, and the result against the type its request asks for.
import Ajv from "ajv";
import Ajv2020 from "ajv/dist/2020.js";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

// The result type of each request method the tests send.
const resultTypes = {
  initialize: "InitializeResult",
  ping: "EmptyResult",
  "tools/list": "ListToolsResult",
  "tools/call": "CallToolResult",
};

function load(version, Validator, definitions) {
  const schema = JSON.parse(readFileSync(join(here, "mcp-schema", version, "schema.json"), "utf8"));
  // Formats (uri, byte) are not checked: no reply of ours carries one.
  const ajv = new Validator({ strict: false, allErrors: true, validateFormats: false });
  ajv.addSchema(schema, version);
  const validate = (type, value) => {
    const check = ajv.getSchema(`${version}#/${definitions}/${type}`);
    if (!check) throw new Error(`${version} has no ${type}`);
    return check(value) ? null : ajv.errorsText(check.errors);
  };
  return { version, validate };
}

export const versions = [load("2025-06-18", Ajv, "definitions"), load("2025-11-25", Ajv2020, "$defs")];

/// Records what the client sends and what the server answers on `transport`. Call it before
/// `client.connect`: the handler the client sets then is wrapped, so the initialize reply counts.
export function recordMessages(transport) {
  const methods = new Map();
  const replies = [];
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (message.id !== undefined && message.method) methods.set(message.id, message.method);
    return send(message, options);
  };
  let receive;
  Object.defineProperty(transport, "onmessage", {
    get: () =>
      receive &&
      ((message, extra) => {
        replies.push(message);
        return receive(message, extra);
      }),
    set: (handler) => {
      receive = handler;
    },
  });
  return { methods, replies };
}

/// The faults of every recorded reply, one text each; empty when all are valid in every version.
export function schemaFaults({ methods, replies }) {
  const faults = [];
  for (const { version, validate } of versions) {
    for (const reply of replies) {
      const envelope = validate("JSONRPCMessage", reply);
      if (envelope) faults.push(`${version} envelope of ${JSON.stringify(reply).slice(0, 200)}: ${envelope}`);
      const type = resultTypes[reply.method ?? methods.get(reply.id)];
      if (!type || reply.result === undefined) continue;
      const result = validate(type, reply.result);
      if (result) faults.push(`${version} ${type} of reply ${reply.id}: ${result}`);
    }
  }
  return faults;
}
