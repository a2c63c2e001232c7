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
    assert.deepEqual(
      tools.slice(0, 13).map((tool) => tool.name),
      ["murvel_overview", "list_tasks", "add_task", "update_task", "due_tasks", "complete_task", "reopen_task",
       "delete_task", "export_tasks", "list_groups", "add_group", "rename_group", "delete_group"],
    );
  });

  // The server runs on the real clock: the creation time in a task line is whatever it is now.
  const made = "  \\(поставлена \\d{1,2} [а-я]+\\.?, \\d{2}:\\d{2}\\)";
  let taskId;

  await check("add_task", async () => {
    const result = await client.callTool({
      name: "add_task",
      arguments: { title: "Купить хлеб", list: "Личное", notes: "белый" },
    });
    assert.equal(result.isError, undefined);
    assert.equal(result.content.length, 1);
    const text = result.content[0].text;
    assert.match(text, new RegExp(`^Добавлено в «Личное»:\\n• \\[[a-z2-9]{4}\\] Купить хлеб${made}\\n    белый$`));
    taskId = text.match(/\[([a-z2-9]{4})\]/)[1];
  });

  await check("list_tasks", async () => {
    const result = await client.callTool({ name: "list_tasks", arguments: { list: "personal" } });
    assert.equal(result.isError, undefined);
    assert.match(
      result.content[0].text,
      new RegExp(`^## Личное \\(personal\\): открыто 1, выполнено 0\\n• \\[${taskId}\\] Купить хлеб${made}\\n    белый$`),
    );
  });

  await check("complete_task", async () => {
    const result = await client.callTool({ name: "complete_task", arguments: { task: "хлеб" } });
    assert.deepEqual(result.content, [
      { type: "text", text: `Готово ✓ [${taskId}] Купить хлеб\nВ «Личное» осталось открытых: 0.` },
    ]);
    assert.equal(result.isError, undefined);
  });

  await check("a refused call is an error result", async () => {
    const result = await client.callTool({ name: "add_task", arguments: { title: "Без группы" } });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [
      { type: "text", text: "Нужно поле list (группа дел). Список групп: list_groups." },
    ]);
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
