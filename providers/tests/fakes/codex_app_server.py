# Scripted stand-in for the codex app server: line-delimited JSON on stdin and stdout.
# The scenario is scenario.json in the working directory (the work folder); it records its
# pid, environment, arguments and every line it received there.
import json
import os
import sys
import time

scenario = {}
if os.path.exists("scenario.json"):
    with open("scenario.json") as f:
        scenario = json.load(f)

with open("record.pid", "w") as f:
    f.write(str(os.getpid()))
with open("record.env", "w") as f:
    for k, v in sorted(os.environ.items()):
        f.write(f"{k}={v}\n")
with open("record.args", "w") as f:
    f.write("\n".join(sys.argv[1:]) + "\n")

out = sys.stdout.buffer


def send(text):
    out.write(text.encode() if isinstance(text, str) else text)
    out.flush()


def compact(obj):
    return json.dumps(obj, separators=(",", ":"))


def result_for(method):
    if method == "initialize":
        home = scenario.get("codexHome", os.environ.get("CODEX_HOME"))
        return {} if home is None else {"codexHome": home}
    if method == "account/read":
        return scenario.get("account", {
            "requiresOpenaiAuth": True,
            "account": {"type": "chatgpt", "email": scenario.get("email", "me@example.com")}})
    if method == "account/rateLimits/read":
        return scenario.get("limits", {"rateLimits": {"primary": {"usedPercent": 10, "windowDurationMins": 300}}})
    return {}


def reply(req):
    method = req.get("method")
    ident = req.get("id")
    if scenario.get("stall_on") == method:
        time.sleep(30)
    if scenario.get("close_on") == method:
        sys.exit(0)
    if scenario.get("invalid_json_on") == method:
        send("not json\n")
        return
    for _ in range(scenario.get("notifications", 0)):
        send(compact({"method": "event", "params": {}}) + "\n")
    if scenario.get("string_ids"):
        for _ in range(100):
            send(compact({"id": str(ident), "result": {}}) + "\n")
        return
    if scenario.get("no_result_for") == method:
        send(compact({"id": ident, "error": {"code": 1}}) + "\n")
        return
    body = {"id": ident, "result": result_for(method)}
    size = scenario.get("frame_size", {}).get(method)
    if size is not None:
        body["pad"] = ""
        body["pad"] = "x" * (size - len(compact(body)) - 1)
    if scenario.get("no_newline_on") == method:
        send(compact(body))
        sys.exit(0)
    send(compact(body) + "\n")


while True:
    line = sys.stdin.readline()
    if not line:
        break
    with open("record.requests", "a") as f:
        f.write(line)
    req = json.loads(line)
    if "id" in req:
        reply(req)

if scenario.get("ignore_stdin_close"):
    time.sleep(30)
