#!/usr/bin/env python3
"""Writes a task file of COUNT tasks with every due state, relative to the current time.

   seed_tasks.py DATA_DIR COUNT [--nothing-due]

With --nothing-due every deadline lies weeks ahead, so that nothing changes its label for days.
"""
import datetime as dt
import json
import os
import sys

TITLES = ["Позвонить в банк", "Купить билеты на поезд", "Отправить отчёт за квартал", "Забрать посылку",
          "Записаться к врачу", "Оплатить интернет", "Подготовить презентацию", "Ответить на письмо Анне",
          "Починить велосипед", "Продлить страховку", "Составить план отпуска", "Полить цветы"]
NOTES = ["", "", "Номер договора в почте", "", "Взять паспорт"]


def iso(moment):
    return moment.astimezone(dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def main():
    directory, count = sys.argv[1], int(sys.argv[2])
    nothing_due = "--nothing-due" in sys.argv[3:]
    now = dt.datetime.now().astimezone()
    today = now.replace(hour=0, minute=0, second=0, microsecond=0)
    # offsets from now (with time) or from today's start (whole days), cycling through every state
    deadlines = [(now - dt.timedelta(hours=5), True), (now + dt.timedelta(minutes=50), True),
                 (today + dt.timedelta(hours=23, minutes=30), True), (today + dt.timedelta(days=1), False),
                 (today + dt.timedelta(days=1, hours=15), True), (today + dt.timedelta(days=6), False),
                 (today - dt.timedelta(days=2), False), None, None]
    groups = ["work", "personal"]
    tasks = []
    for i in range(count):
        created = now - dt.timedelta(days=3, minutes=i)
        task = {"id": "t%03d" % (i % 1000) if count <= 1000 else "%04x" % i,
                "title": TITLES[i % len(TITLES)] + ("" if i < len(TITLES) else " №%d" % (i + 1)),
                "notes": NOTES[i % len(NOTES)], "list": groups[(i // 3) % 2], "isDone": i % 7 == 6,
                "createdAt": iso(created), "updatedAt": iso(created)}
        if task["isDone"]:
            task["completedAt"] = iso(now - dt.timedelta(hours=i % 24))
        deadline = deadlines[i % len(deadlines)]
        if deadline and nothing_due:
            deadline = (today + dt.timedelta(days=30 + i % 20), False)
        if deadline:
            task["deadline"] = iso(deadline[0])
            task["deadlineHasTime"] = deadline[1]
        tasks.append(task)
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "tasks.json")
    with open(path + ".seed", "w", encoding="utf-8") as out:
        json.dump({"version": 2, "tasks": tasks,
                   "groups": [{"id": "work", "title": "Работа", "symbol": "briefcase.fill"},
                              {"id": "personal", "title": "Личное", "symbol": "heart.fill"}]},
                  out, ensure_ascii=False, indent=1)
    os.replace(path + ".seed", path)


if __name__ == "__main__":
    main()
