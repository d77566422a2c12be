#!/usr/bin/env python3
"""A small stand-in for the two model APIs on loopback, so the agent programs can be recorded
offline: Anthropic Messages (POST /v1/messages, SSE) and OpenAI Responses (POST .../responses,
SSE).

Usage: fake_model_api.py --port-file FILE [--log FILE] [--mode MODE] [--port N]
The chosen port is written to FILE. POST /__mode with a mode name as the body switches modes:
  text   answer a short text
  bash   answer with a shell tool call (once per user turn), then text
  edit   answer with a file-writing tool call (once per user turn), then text
  slow   stream a text slowly (about 60 s) so the program stays busy
  steps  like bash, then stream a short markdown answer with a code block over about 8 s
  ask    answer with a multiple-choice question to the user (once per user turn), then text
  limit  answer 429 as for an API key (request rate limit)
  quota  answer 429 as for a subscription whose usage limit is reached ("quota:N": the
         limit resets N seconds from now)
Every request is logged (method, path, a few headers, the start of the body) to --log.
"""
import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATE = {"mode": "text", "log": None, "lock": threading.Lock(), "serial": 0}
SLOW_SECONDS = 60
STEPS_ANSWER = ["Made `made-by-fake-model.txt`", " in the project folder.\n\n", "It is empty; ",
                "to check:\n\n", "```sh\nls -l", " made-by-fake-model.txt\n```\n\n",
                "- **size**: 0 bytes\n", "- **owner**: you\n"]
ASK_QUESTION = "Which name should the new file have?"
ASK_OPTIONS = [("notes.txt", "A plain text file"), ("notes.md", "A markdown file"),
               ("todo.txt", "A list of things to do")]


def tool_kinds(req):
    """{name: type} of the offered tools, those inside a namespace included. Codex offers them
    in "tools" or, for its newer models, in an "additional_tools" item of the input."""
    out = {}

    def walk(tools):
        for t in tools or []:
            if not isinstance(t, dict):
                continue
            if t.get("type") == "namespace":
                walk(t.get("tools"))
            elif t.get("name"):
                out[t["name"]] = t.get("type")
    walk(req.get("tools"))
    for item in req.get("input") or []:
        if isinstance(item, dict) and item.get("type") == "additional_tools":
            walk(item.get("tools"))
    return out


def log(line):
    with STATE["lock"]:
        if STATE["log"]:
            STATE["log"].write(line + "\n")
            STATE["log"].flush()


def next_id():
    with STATE["lock"]:
        STATE["serial"] += 1
        return STATE["serial"]


def reset_epoch():
    # "quota:N" resets N seconds from now; otherwise two hours ahead, on a whole hour so the
    # programs print a short time.
    if ":" in STATE["mode"]:
        return int(time.time()) + int(STATE["mode"].split(":", 1)[1])
    return (int(time.time()) // 3600 + 2) * 3600


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def body(self):
        n = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(n) if n else b""
        try:
            return raw, json.loads(raw or b"null")
        except ValueError:
            return raw, None

    def do_HEAD(self):
        log(f"HEAD {self.path}")
        self.send_response(200)
        self.send_header("content-length", "0")
        self.end_headers()

    def do_GET(self):
        log(f"GET {self.path}")
        if self.path.rstrip("/").endswith("/models"):
            return self.json(200, {"data": [], "models": []})
        self.json(404, {"error": {"type": "not_found_error", "message": "not here"}})

    def do_POST(self):
        raw, req = self.body()
        keys = ("authorization", "x-api-key", "anthropic-beta", "user-agent")
        seen = {k: self.headers.get(k, "")[:40] for k in keys if self.headers.get(k)}
        log(f"POST {self.path} {seen} {raw[:1500]!r}")
        if isinstance(req, dict) and tool_kinds(req):
            log("tools: " + " ".join(f"{kind}:{name}" for name, kind in tool_kinds(req).items()))
        if self.path == "/__mode":
            STATE["mode"] = raw.decode().strip()
            return self.json(200, {"mode": STATE["mode"]})
        if "/messages" in self.path:
            return self.anthropic(req or {})
        if self.path.rstrip("/").endswith("/responses"):
            return self.openai_responses(req or {})
        self.json(404, {"error": {"type": "not_found_error", "message": "not here"}})

    # ---- plumbing ----
    def json(self, status, value, headers=()):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def sse_start(self, headers=()):
        self.send_response(200)
        self.send_header("content-type", "text/event-stream")
        self.send_header("cache-control", "no-cache")
        self.send_header("connection", "close")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.close_connection = True

    def sse(self, event, data):
        self.wfile.write(f"event: {event}\ndata: {json.dumps(data)}\n\n".encode())
        self.wfile.flush()

    # ---- Anthropic Messages ----
    def anthropic(self, req):
        mode = STATE["mode"].split(":")[0]
        if self.path.startswith("/v1/messages/count_tokens"):
            return self.json(200, {"input_tokens": 100})
        if mode == "limit":
            return self.json(429, {"type": "error", "error": {
                "type": "rate_limit_error",
                "message": "This request would exceed the rate limit for your organization of "
                           "50 requests per minute."}}, [
                ("retry-after", "60"),
                ("anthropic-ratelimit-requests-limit", "50"),
                ("anthropic-ratelimit-requests-remaining", "0"),
                ("anthropic-ratelimit-requests-reset", time.strftime(
                    "%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 60))),
                ("x-should-retry", "false")])
        if mode == "quota":
            reset = str(reset_epoch())
            return self.json(429, {"type": "error", "error": {
                "type": "rate_limit_error", "message": "Rate limited"}}, [
                ("anthropic-ratelimit-unified-status", "rejected"),
                ("anthropic-ratelimit-unified-reset", reset),
                ("anthropic-ratelimit-unified-5h-status", "rejected"),
                ("anthropic-ratelimit-unified-5h-reset", reset),
                ("anthropic-ratelimit-unified-5h-utilization", "1.0"),
                ("anthropic-ratelimit-unified-representative-claim", "five_hour"),
                ("anthropic-ratelimit-unified-overage-status", "rejected"),
                ("anthropic-ratelimit-unified-overage-disabled-reason", "out_of_credits"),
                ("x-should-retry", "false")])
        tool = None
        if mode in ("bash", "edit", "steps", "ask") and not self.last_is_tool_result(req):
            if mode in ("bash", "steps"):
                tool = ("Bash", {"command": "touch made-by-fake-model.txt",
                                 "description": "Create an empty file"})
            elif mode == "ask":
                tool = ("AskUserQuestion", {"questions": [{
                    "question": ASK_QUESTION, "header": "File name", "multiSelect": False,
                    "options": [{"label": label, "description": text}
                                for label, text in ASK_OPTIONS]}]})
            else:
                tool = ("Write", {"file_path": "notes.txt", "content": "hello from the fake model\n"})
        if not req.get("stream"):
            content = [{"type": "text", "text": "Done."}]
            return self.json(200, {"id": f"msg_{next_id()}", "type": "message", "role": "assistant",
                                   "model": req.get("model", "claude"), "content": content,
                                   "stop_reason": "end_turn", "stop_sequence": None,
                                   "usage": {"input_tokens": 10, "output_tokens": 2}})
        self.sse_start()
        self.sse("message_start", {"type": "message_start", "message": {
            "id": f"msg_{next_id()}", "type": "message", "role": "assistant",
            "model": req.get("model", "claude"), "content": [], "stop_reason": None,
            "stop_sequence": None, "usage": {"input_tokens": 10, "output_tokens": 1}}})
        if tool:
            self.sse("content_block_start", {"type": "content_block_start", "index": 0,
                                             "content_block": {"type": "tool_use",
                                                               "id": f"toolu_{next_id():04d}",
                                                               "name": tool[0], "input": {}}})
            self.sse("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": {
                "type": "input_json_delta", "partial_json": json.dumps(tool[1])}})
            stop = "tool_use"
        else:
            self.sse("content_block_start", {"type": "content_block_start", "index": 0,
                                             "content_block": {"type": "text", "text": ""}})
            words = (["Working", " on", " it", "."] if mode == "slow" else
                     STEPS_ANSWER if mode == "steps" else ["Done."])
            for w in words:
                if mode == "slow":
                    time.sleep(SLOW_SECONDS / len(words))
                elif mode == "steps":
                    time.sleep(1)
                self.sse("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                 "delta": {"type": "text_delta", "text": w}})
            stop = "end_turn"
        self.sse("content_block_stop", {"type": "content_block_stop", "index": 0})
        self.sse("message_delta", {"type": "message_delta",
                                   "delta": {"stop_reason": stop, "stop_sequence": None},
                                   "usage": {"output_tokens": 5}})
        self.sse("message_stop", {"type": "message_stop"})

    @staticmethod
    def last_is_tool_result(req):
        msgs = req.get("messages") or req.get("input") or []
        if not msgs:
            return False
        last = msgs[-1]
        content = last.get("content") if isinstance(last, dict) else None
        if isinstance(last, dict) and last.get("type") in ("function_call_output",
                                                             "custom_tool_call_output"):
            return True
        return isinstance(content, list) and any(
            isinstance(c, dict) and c.get("type") == "tool_result" for c in content)

    # ---- OpenAI Responses ----
    def openai_responses(self, req):
        mode = STATE["mode"].split(":")[0]
        if mode == "limit":
            return self.json(429, {"error": {
                "type": "rate_limit_exceeded", "code": "rate_limit_exceeded",
                "message": "Rate limit reached for requests. Please try again in 60s."}}, [
                ("retry-after", "60"), ("x-ratelimit-remaining-requests", "0"),
                ("x-ratelimit-limit-requests", "50"), ("x-ratelimit-reset-requests", "60s")])
        if mode == "quota":
            return self.json(429, {"error": {
                "type": "usage_limit_reached", "message": "The usage limit has been reached",
                "plan_type": "plus", "resets_at": reset_epoch()}}, [
                ("x-codex-primary-used-percent", "100"),
                ("x-codex-primary-window-minutes", "300"),
                ("x-codex-primary-reset-at", str(reset_epoch())),
                ("x-codex-secondary-used-percent", "40"),
                ("x-codex-secondary-window-minutes", "10080")])
        rid = f"resp_{next_id()}"
        self.sse_start()
        self.sse("response.created", {"type": "response.created", "response": {"id": rid}})
        calls = tool_kinds(req)
        item = None
        if mode in ("bash", "edit", "ask") and not self.last_is_tool_result(req):
            item = self.codex_tool_call(mode, calls)
        if item is None:
            text = "Done."
            if mode == "slow":
                for w in ["Working", " on", " it", "."]:
                    time.sleep(SLOW_SECONDS / 4)
                    self.sse("response.output_text.delta", {"type": "response.output_text.delta",
                                                            "delta": w})
                text = "Working on it."
            # The models mark the answer that ends a turn, as the real API does.
            item = {"type": "message", "role": "assistant", "id": f"msg_{next_id()}", "phase": "final_answer",
                    "content": [{"type": "output_text", "text": text}]}
        self.sse("response.output_item.done", {"type": "response.output_item.done", "item": item})
        self.sse("response.completed", {"type": "response.completed", "response": {
            "id": rid, "usage": {"input_tokens": 10, "input_tokens_details": None,
                                 "output_tokens": 5, "output_tokens_details": None,
                                 "total_tokens": 15}}})

    @staticmethod
    def codex_tool_call(mode, calls):
        cid = f"call_{next_id()}"
        patch = ("*** Begin Patch\n*** Add File: notes.txt\n+hello from the fake model\n"
                 "*** End Patch\n")
        if mode == "ask":
            # The newer models ask without waiting; Plan mode of the older ones waits for a pick.
            if "request_user_input_async" in calls:
                name, question = "request_user_input_async", {
                    "title": ASK_QUESTION, "options": [label for label, _ in ASK_OPTIONS]}
            elif "request_user_input" in calls:
                name, question = "request_user_input", {
                    "id": "file_name", "header": "File name", "question": ASK_QUESTION,
                    "options": [{"label": label, "description": text}
                                for label, text in ASK_OPTIONS]}
            else:
                return None
            return {"type": "function_call", "name": name,
                    "arguments": json.dumps({"questions": [question]}), "call_id": cid,
                    "id": f"fc_{next_id()}", "status": "completed"}
        if calls.get("exec") == "custom" and "exec_command" not in calls:
            # Code mode: the tools are reached from a JavaScript cell.
            if mode == "edit":
                code = f"await tools.apply_patch({json.dumps(patch)});\ntext('patched');\n"
            else:
                code = ("const r = await tools.exec_command({cmd: 'touch made-by-fake-model.txt', "
                        "sandbox_permissions: 'require_escalated', "
                        "justification: 'Create a file for the test'});\ntext(r.output);\n")
            return {"type": "custom_tool_call", "name": "exec", "input": code, "call_id": cid,
                    "id": f"ctc_{next_id()}", "status": "completed"}
        if mode == "edit" and "apply_patch" in calls:
            if calls["apply_patch"] == "function":
                return {"type": "function_call", "name": "apply_patch", "call_id": cid,
                        "arguments": json.dumps({"input": patch}), "id": f"fc_{next_id()}",
                        "status": "completed"}
            return {"type": "custom_tool_call", "name": "apply_patch", "input": patch,
                    "call_id": cid, "id": f"ctc_{next_id()}", "status": "completed"}
        if "exec_command" in calls:
            args = {"cmd": "touch made-by-fake-model.txt", "sandbox_permissions":
                    "require_escalated", "justification": "Create a file for the test"}
            name = "exec_command"
        elif "shell_command" in calls:
            args = {"command": "touch made-by-fake-model.txt"}
            name = "shell_command"
        else:
            args = {"command": ["bash", "-lc", "touch made-by-fake-model.txt"]}
            name = "shell"
        return {"type": "function_call", "name": name, "arguments": json.dumps(args),
                "call_id": cid, "id": f"fc_{next_id()}", "status": "completed"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log")
    ap.add_argument("--mode", default="text")
    ap.add_argument("--port", type=int, default=0, help="0 picks a free one")
    args = ap.parse_args()
    STATE["mode"] = args.mode
    if args.log:
        STATE["log"] = open(args.log, "a", encoding="utf-8")
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
