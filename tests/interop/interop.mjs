// Speaks to murvel_mcp through the official MCP TypeScript SDK client over stdio.
// Usage: node interop.mjs PATH/TO/murvel_mcp
// Any rejection by the SDK (a malformed reply, a schema mismatch, a protocol error) fails loudly.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node interop.mjs PATH/TO/murvel_mcp");
  process.exit(2);
}

const dataDir = mkdtempSync(join(tmpdir(), "murvel-interop-"));
let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).replaceAll("\n", "\n  ")}`);
  }
}

const transport = new StdioClientTransport({
  command: binary,
  args: [],
  env: { ...process.env, MURVEL_DATA_DIR: dataDir, TZ: "Europe/Moscow" },
  stderr: "pipe",
});
const client = new Client({ name: "murvel-interop", version: "1.0.0" });

try {
  await check("initialize", async () => {
    await client.connect(transport);
    const info = client.getServerVersion();
    assert.equal(info.name, "murvel");
    assert.equal(info.version, "1.0.0");
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions() ?? "", /^Murvel хранит личные задачи/);
  });

  await check("ping", async () => {
    assert.deepEqual(await client.ping(), {});
  });

  await check("tools/list", async () => {
    const { tools } = await client.listTools();
    assert.ok(Array.isArray(tools));
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, "object", tool.name);
    }
  });

  await check("an unknown tool is an error result, not a protocol error", async () => {
    const result = await client.callTool({ name: "no_such_tool", arguments: {} });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [{ type: "text", text: "Неизвестный инструмент no_such_tool" }]);
  });
} finally {
  await client.close().catch(() => {});
  rmSync(dataDir, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
