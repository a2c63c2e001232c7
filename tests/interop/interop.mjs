// Speaks to murvel_mcp through the official MCP TypeScript SDK client over stdio.
// Usage: node interop.mjs PATH/TO/murvel_mcp
// Any rejection by the SDK (a malformed reply, a schema mismatch, structured content that does not
// match its tool's output schema, a protocol error) fails loudly; at the end every reply is checked
// against the official MCP schemas as well.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { recordMessages, schemaFaults } from "./schemas.mjs";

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

// ---- Shared-task tools: a stand-in for the remote service, written here on node:http. ----

// Serves the whole state to GET /api/sync?after=0 and records what it was asked.
async function startFakeService() {
  const requests = [];
  const sync = {
    seq: 3,
    me: { id: 1, username: "owner", display_name: "Владелец", friend_id: "OWNR-0001" },
    contacts: [],
    tasks: [
      {
        id: "a1b2c3d4e5", direction: "incoming", title: "Купить хлеб", notes: "",
        counterpart: { id: 2, username: "masha", display_name: "Маша", friend_id: "K7MQ-2XPA" },
        deadline_has_time: false, status: "pending", created_at: "2025-03-01T09:30:00Z",
        updated_at: "2025-03-01T09:30:00Z", deleted: false, attachments: [], seq: 2,
      },
    ],
  };
  const history = { seq: 2, kind: "created", created_at: "2025-03-01T09:30:00Z", actor: sync.tasks[0].counterpart };
  const server = createServer((request, response) => {
    requests.push({ method: request.method, url: request.url, authorization: request.headers.authorization });
    const body =
      request.method !== "GET" ? undefined
      : request.url === "/api/sync?after=0" ? sync
      : request.url === `/api/tasks/${sync.tasks[0].id}` ? { ...sync.tasks[0], history: [history] }
      : undefined;
    response.writeHead(body ? 200 : 404, { "Content-Type": "application/json" });
    response.end(JSON.stringify(body ?? { error: `unexpected ${request.method} ${request.url}` }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

async function checkSharedTools(client, dataDir) {
  const service = await startFakeService();
  const accountFile = join(dataDir, "account.json");
  try {
    await check("a shared tool without a saved account asks to sign in", async () => {
      const result = await client.callTool({ name: "shared_overview", arguments: {} });
      assert.equal(result.isError, true);
      assert.deepEqual(result.content, [
        { type: "text", text: "Murvel не подключён к серверу: войдите в приложении (Друзья → Регистрация/Вход)." },
      ]);
      assert.equal(service.requests.length, 0);
    });

    await check("shared_overview against the remote service", async () => {
      const user = { id: 1, username: "owner", display_name: "Владелец", friend_id: "OWNR-0001" };
      writeFileSync(accountFile, JSON.stringify({ server: service.url, token: "tok", user }), { mode: 0o600 });
      const result = await client.callTool({ name: "shared_overview", arguments: {} });
      assert.equal(result.isError, undefined);
      assert.deepEqual(result.content, [
        { type: "text", text: "## Ждут действия владельца\n• [a1b2c3d4] Купить хлеб — от Маша, новая — примите" },
      ]);
      assert.deepEqual(service.requests, [{ method: "GET", url: "/api/sync?after=0", authorization: "Bearer tok" }]);
      const [waiting] = result.structuredContent.waiting;
      assert.equal(waiting.shortId, "a1b2c3d4");
      assert.equal(waiting.title, "Купить хлеб");
      assert.equal(waiting.counterpart.displayName, "Маша");
      assert.deepEqual(result.structuredContent.others, []);
    });

    await check("friends gives the owner's id in its record", async () => {
      const result = await client.callTool({ name: "friends", arguments: {} });
      assert.equal(result.content[0].text, "Мой ID: OWNR-0001 (Владелец)\nДрузей пока нет.");
      assert.deepEqual(result.structuredContent, {
        friends: [],
        me: { username: "owner", displayName: "Владелец", friendId: "OWNR-0001" },
      });
    });

    await check("shared_task gives the task with its history", async () => {
      const result = await client.callTool({ name: "shared_task", arguments: { task: "хлеб" } });
      assert.equal(result.isError, undefined);
      assert.match(result.content[0].text, /^• \[a1b2c3d4\] Купить хлеб/);
      assert.equal(result.structuredContent.task.id, "a1b2c3d4e5");
      assert.deepEqual(result.structuredContent.task.history.map((item) => item.kind), ["created"]);
    });
  } finally {
    rmSync(accountFile, { force: true });
    service.close();
  }
}

// ---- The session. ----

const transport = new StdioClientTransport({
  command: binary,
  args: [],
  env: { ...process.env, MURVEL_DATA_DIR: dataDir, TZ: "Europe/Moscow" },
  stderr: "pipe",
});
const client = new Client({ name: "murvel-interop", version: "1.0.0" });
const recorded = recordMessages(transport);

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
    const { task } = result.structuredContent;
    assert.deepEqual([task.id, task.title, task.notes, task.group, task.status], [taskId, "Купить хлеб", "белый", "personal", "open"]);
  });

  await check("update_task gives the task as it now is", async () => {
    const result = await client.callTool({ name: "update_task", arguments: { task: taskId, deadline: "завтра 15:00" } });
    assert.match(result.content[0].text, /⏰ срок \d{1,2} [а-я]+\.?, 15:00 — завтра\n    белый$/);
    const { task } = result.structuredContent;
    assert.equal(task.id, taskId);
    assert.equal(task.deadlineHasTime, true);
    assert.equal(task.dueState, "tomorrow");
    assert.match(task.deadline, /^\d{4}-\d{2}-\d{2}T12:00:00Z$/);  // 15:00 in Moscow
  });

  await check("the reads give their records", async () => {
    const overview = await client.callTool({ name: "murvel_overview", arguments: {} });
    assert.match(overview.content[0].text, new RegExp(`^Открытых задач: ${overview.structuredContent.open}\\.`));
    const due = await client.callTool({ name: "due_tasks", arguments: { days: 2 } });
    assert.deepEqual(due.structuredContent.tasks.map((t) => t.id), [taskId]);
    assert.match(due.content[0].text, /^## Завтра\n/);
    const groups = await client.callTool({ name: "list_groups", arguments: {} });
    assert.deepEqual(groups.structuredContent.groups.map((g) => [g.id, g.open]), [["work", 0], ["personal", 1]]);
    const exported = await client.callTool({ name: "export_tasks", arguments: { format: "json" } });
    assert.deepEqual(exported.structuredContent.tasks.map((t) => t.id), JSON.parse(exported.content[0].text).tasks.map((t) => t.id));
  });

  await check("list_tasks", async () => {
    const result = await client.callTool({ name: "list_tasks", arguments: { list: "personal" } });
    assert.equal(result.isError, undefined);
    assert.match(
      result.content[0].text,
      new RegExp(`^## Личное \\(personal\\): открыто 1, выполнено 0\\n• \\[${taskId}\\] Купить хлеб${made}  ⏰ срок .+\\n    белый$`),
    );
    const [personal] = result.structuredContent.groups;
    assert.deepEqual([personal.id, personal.open, personal.done], ["personal", 1, 0]);
    assert.deepEqual(personal.tasks.map((t) => t.id), [taskId]);
  });

  await check("complete_task", async () => {
    const result = await client.callTool({ name: "complete_task", arguments: { task: "хлеб" } });
    assert.deepEqual(result.content, [
      { type: "text", text: `Готово ✓ [${taskId}] Купить хлеб\nВ «Личное» осталось открытых: 0.` },
    ]);
    assert.equal(result.isError, undefined);
    assert.equal(result.structuredContent.openInGroup, 0);
    assert.equal(result.structuredContent.task.status, "done");
  });

  await check("reopen_task", async () => {
    const result = await client.callTool({ name: "reopen_task", arguments: { task: taskId } });
    assert.equal(result.content[0].text, `Снова в работе: [${taskId}] Купить хлеб\nВ «Личное» осталось открытых: 1.`);
    assert.equal(result.structuredContent.openInGroup, 1);
    assert.equal(result.structuredContent.task.completedAt, undefined);
  });

  await check("a refused call is an error result", async () => {
    const result = await client.callTool({ name: "add_task", arguments: { title: "Без группы" } });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [
      { type: "text", text: "Нужно поле list (группа дел). Список групп: list_groups." },
    ]);
    assert.equal(result.structuredContent, undefined);
  });

  await check("an unknown tool is an error result, not a protocol error", async () => {
    const result = await client.callTool({ name: "no_such_tool", arguments: {} });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content, [{ type: "text", text: "Неизвестный инструмент no_such_tool" }]);
  });

  await checkSharedTools(client, dataDir);

  await check("every reply is valid by the MCP schemas of 2025-06-18 and 2025-11-25", async () => {
    assert.ok(recorded.replies.length > 10);
    assert.deepEqual(schemaFaults(recorded), []);
  });
} finally {
  await client.close().catch(() => {});
  rmSync(dataDir, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
