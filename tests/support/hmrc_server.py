#!/usr/bin/python3
"""A real HTTPS server for the tests that answers as HMRC does: OAuth 2.0
(authorisation code and refresh), the VAT (MTD) API 1.0 for one business
(VRN 123456782, quarterly periods from 2025), the fraud-prevention headers of
a desktop program calling directly (DESKTOP_APP_DIRECT) checked on every call,
and HMRC's check of those headers (/test/fraud-prevention-headers/validate).

hmrc_server.py PORT_FILE STATE_DIR CERT KEY [CLIENT_ID CLIENT_SECRET]
It binds a free loopback port, writes it to PORT_FILE and serves until killed.
STATE_DIR gets requests.jsonl (each request, secrets shown as "<redacted>")
and returns.json (the returns accepted, by VRN and period key).

Period keys: the quarter's two-digit year, "A", the quarter (25A1 is
January to March 2025). The tests steer it under /control/ (no token needed):
POST today {"today": "YYYY-MM-DD"|null}, expires-in {"seconds": N},
revoke-refresh-tokens {}, fail-next {"path_prefix", "status", "code",
"retry_after"}, drop-after-accept {"path_prefix"}, strict-headers {"on"},
scope {"scope": "read:vat"|null}, payments {"payments": [{"amount",
"received", "periodKey"}]}, error-style {"style": "documented"|"wrapped"};
GET state.
"""
import datetime as dt
import decimal
import ipaddress
import json
import os
import re
import secrets
import ssl
import string
import sys
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

VRN = "123456782"
FIRST_PERIOD = dt.date(2025, 1, 1)
ACCEPT = "application/vnd.hmrc.1.0+json"
GRANTED = "read:vat write:vat"
RULES_VERSION = "3.3"
MESSAGES = {
    "ACCEPT_HEADER_INVALID": "The accept header is missing or invalid",
    "MISSING_CREDENTIALS": "Authentication information is not provided",
    "INVALID_CREDENTIALS": "Invalid Authentication information provided",
    "INVALID_SCOPE": "Cannot access the required resource. Ensure this token has all the required scopes.",
    "MATCHING_RESOURCE_NOT_FOUND": "A resource with the name in the request cannot be found in the API",
    "METHOD_NOT_ALLOWED": "The request method is not allowed for this resource",
    "INTERNAL_SERVER_ERROR": "An internal server error occurred",
    "SERVER_ERROR": "Service unavailable",
    "MESSAGE_THROTTLED_OUT": "The request for the API is throttled as you have exceeded your quota.",
    "VRN_INVALID": "The provided VRN is invalid",
    "CLIENT_OR_AGENT_NOT_AUTHORISED": "The client and/or agent is not authorised",
    "PERIOD_KEY_INVALID": "Invalid period key",
    "NOT_FOUND": "The requested resource could not be found",
    "INVALID_DATE_FROM": "The provided from date is invalid",
    "INVALID_DATE_TO": "The provided to date is invalid",
    "INVALID_DATE_RANGE": "Invalid date range, must be 366 days or less",
    "INVALID_STATUS": "The provided data is failed validation, invalid status",
    "DATE_FROM_INVALID": "The provided from date is invalid",
    "DATE_TO_INVALID": "The provided to date is invalid",
    "DATE_RANGE_INVALID": "Invalid date range, must be 365 days or less",
    "VAT_TOTAL_VALUE": "totalVatDue should be equal to the sum of vatDueSales and vatDueAcquisitions",
    "VAT_NET_VALUE": "netVatDue should be the difference between the largest and the smallest values among "
                     "totalVatDue and vatReclaimedCurrPeriod",
    "NOT_FINALISED": "User has not declared VAT return as final",
    "TAX_PERIOD_NOT_ENDED": "The remote endpoint has indicated that the submission is for a tax period that has "
                            "not ended",
    "DUPLICATE_SUBMISSION": "The VAT return was already submitted for the given period",
}
# How HMRC's service itself nests some of these: outer code and message, the
# inner message and the field.
WRAPPED = {
    "VAT_TOTAL_VALUE": ("INVALID_REQUEST", "Invalid request",
                        "totalVatDue should be equal to vatDueSales + vatDueAcquisitions", "/totalVatDue"),
    "VAT_NET_VALUE": ("INVALID_REQUEST", "Invalid request", MESSAGES["VAT_NET_VALUE"], "/netVatDue"),
    "NOT_FINALISED": ("BUSINESS_ERROR", "Business validation error",
                      "The return cannot be accepted without a declaration it is finalised.", "/finalised"),
    "DUPLICATE_SUBMISSION": ("BUSINESS_ERROR", "Business validation error",
                             "The VAT return was already submitted for the given period.", None),
}
MONEY = ("vatDueSales", "vatDueAcquisitions", "totalVatDue", "vatReclaimedCurrPeriod")
WHOLE = ("totalValueSalesExVAT", "totalValuePurchasesExVAT", "totalValueGoodsSuppliedExVAT", "totalAcquisitionsExVAT")
BOXES = MONEY + ("netVatDue",) + WHOLE
D = decimal.Decimal
SECRET_FIELDS = ("client_secret", "code", "refresh_token", "access_token")


def amount_refused(name, value):
    """HMRC's words when a box's amount is out of its range or has too many decimals, else None."""
    if name in WHOLE:
        if value == value.to_integral_value() and abs(value) <= 9999999999999:
            return None
        return "The value must be between -9999999999999 and 9999999999999"
    low, high = (D(0), D("99999999999.99")) if name == "netVatDue" else (D("-9999999999999.99"), D("9999999999999.99"))
    if value.as_tuple().exponent >= -2 and low <= value <= high:
        return None
    return "amount should be a monetary value (to 2 decimal places), between {:,} and {:,}".format(low, high)


class JsonOut(json.JSONEncoder):
    def default(self, o):
        if isinstance(o, decimal.Decimal):
            return int(o) if o == o.to_integral_value() else float(o)
        return super().default(o)


def dumps(obj):
    return json.dumps(obj, cls=JsonOut)


def month_end(year, month):
    year, month = year + (month - 1) // 12, (month - 1) % 12 + 1
    return dt.date(year + month // 12, month % 12 + 1, 1) - dt.timedelta(days=1)


def quarters(today):
    """The quarters from 2025 to the one holding `today`: (start, end, key)."""
    out, start = [], FIRST_PERIOD
    while start <= today:
        end = month_end(start.year, start.month + 2)
        out.append((start, end, "%02dA%d" % (start.year % 100, (start.month - 1) // 3 + 1)))
        start = end + dt.timedelta(days=1)
    return out


def due_date(end):
    """One month and seven days after the period's end (end of the next month, plus seven days)."""
    return month_end(end.year, end.month + 1) + dt.timedelta(days=7)


def parse_date(text):
    if text is None or not re.fullmatch(r"\d{4}-\d{2}-\d{2}", text):
        return None
    try:
        return dt.date.fromisoformat(text)
    except ValueError:
        return None


# --- Fraud-prevention headers (DESKTOP_APP_DIRECT) --------------------------

ENCODED = re.compile(r"(?:[A-Za-z0-9\-._~]|%[0-9A-Fa-f]{2})*")


def decode(part):
    if not ENCODED.fullmatch(part):
        raise ValueError("%r is not percent encoded (RFC 3986)" % part)
    try:
        return urllib.parse.unquote_to_bytes(part).decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError("%r does not decode to UTF-8" % part) from None


def items(value):
    parts = value.split(",")
    if any(p == "" for p in parts):
        raise ValueError("list values must not be empty")
    return parts


def fields(value):
    """A key-value structure: key=value&key=value, keys and values percent encoded."""
    out = {}
    for item in value.split("&"):
        key, sep, val = item.partition("=")
        if not sep or not key:
            raise ValueError("must be key=value pairs joined by '&'")
        key = decode(key)
        if key in out:
            raise ValueError("key %r is given twice" % key)
        out[key] = decode(val)
    return out


def positive_int(text):
    return re.fullmatch(r"[1-9][0-9]*", text or "") is not None


def real_time(text):
    try:
        return bool(dt.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ"))
    except ValueError:
        return False


def pattern(regex, message, valid=lambda v: True):
    """A check of the whole value against a pattern (and a further test)."""
    def check(v):
        if not re.fullmatch(regex, v) or not valid(v):
            raise ValueError(message)
    return check


def check_user_ids(v):
    if not fields(v).get("os"):
        raise ValueError("must hold os=<the user signed in on the device>")


def check_local_ips(v):
    for item in items(v):
        text = decode(item)
        if re.fullmatch(r"[0-9A-Za-z\-]+\.local", text):
            continue  # a multicast DNS name stands for an address
        try:
            ipaddress.ip_address(text)
        except ValueError:
            raise ValueError("%r is not an IPv4 or IPv6 address" % text) from None


def check_mac_addresses(v):
    for item in items(v):
        if not re.fullmatch(r"[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}", decode(item)):
            raise ValueError("%r is not a MAC address (percent encode its colons)" % item)


def check_multi_factor(v):
    for item in items(v):
        f = fields(item)
        if f.get("type") not in ("TOTP", "AUTH_CODE", "OTHER"):
            raise ValueError("type must be TOTP, AUTH_CODE or OTHER")
        if not re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{3})?)?Z", f.get("timestamp", "")):
            raise ValueError("timestamp must be UTC as yyyy-MM-ddThh:mmZ (seconds and milliseconds allowed)")
        if not f.get("unique-reference"):
            raise ValueError("unique-reference must be given")


def check_screens(v):
    for item in items(v):
        f = fields(item)
        if not all(positive_int(f.get(k)) for k in ("width", "height", "colour-depth")):
            raise ValueError("width, height and colour-depth must be positive whole numbers")
        if not re.fullmatch(r"[0-9]+(\.[0-9]+)?", f.get("scaling-factor", "")) or float(f["scaling-factor"]) <= 0:
            raise ValueError("scaling-factor must be a positive number")


def check_window_size(v):
    f = fields(v)
    if not positive_int(f.get("width")) or not positive_int(f.get("height")):
        raise ValueError("width and height must be positive whole numbers")


def check_user_agent(v):
    f = fields(v)
    if not f.get("os-family") or not f.get("os-version"):
        raise ValueError("os-family and os-version must be given")
    return ["%s is missing or empty" % k for k in ("device-manufacturer", "device-model") if not f.get(k)]


def check_named(v):
    """<software-name>=<value>&...: each name with its version (or hashed licence)."""
    f = fields(v)
    if any(not val for val in f.values()):
        raise ValueError("each software name must have its value")
    return f


def check_license_ids(v):
    return ["%s's licence does not look hashed" % k for k, val in check_named(v).items()
            if not re.fullmatch(r"[0-9a-fA-F]{32,}", val)]


def check_product_name(v):
    if not decode(v):
        raise ValueError("must be the product's name")


FRAUD_HEADERS = [
    ("Gov-Client-Connection-Method", pattern("DESKTOP_APP_DIRECT", "must be DESKTOP_APP_DIRECT for this application")),
    ("Gov-Client-Device-ID", pattern(r"[0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12}",
                                     "must be a UUID, for example beec798b-b366-47fa-b1f8-92cede14a1ce")),
    ("Gov-Client-User-IDs", check_user_ids),
    ("Gov-Client-Timezone", pattern(r"UTC[+-](0[0-9]|1[0-4]):[0-5][0-9]",
                                    "must be a recognised timezone in UTC format, submitted as UTC±<hh>:<mm>")),
    ("Gov-Client-Local-IPs", check_local_ips),
    ("Gov-Client-Local-IPs-Timestamp", pattern(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z",
                                               "must be a UTC timestamp as yyyy-MM-ddThh:mm:ss.sssZ", real_time)),
    ("Gov-Client-MAC-Addresses", check_mac_addresses),
    ("Gov-Client-Screens", check_screens),
    ("Gov-Client-Window-Size", check_window_size),
    ("Gov-Client-User-Agent", check_user_agent),
    ("Gov-Client-Multi-Factor", check_multi_factor),
    ("Gov-Vendor-Version", lambda v: check_named(v) and None),
    ("Gov-Vendor-License-IDs", check_license_ids),
    ("Gov-Vendor-Product-Name", check_product_name),
]
# HMRC allows that these may have no value to collect (password-only
# sign-in; software without licences): advisories, not errors.
MAY_BE_UNAVAILABLE = ("gov-client-multi-factor", "gov-vendor-license-ids")
NOT_FOR_DIRECT = ("gov-client-public-ip", "gov-client-public-ip-timestamp", "gov-client-public-port",
                  "gov-vendor-public-ip", "gov-vendor-forwarded", "gov-client-browser-js-user-agent",
                  "gov-client-browser-plugins", "gov-client-browser-do-not-track")


def check_fraud_headers(headers):
    """Errors and warnings, each (code, message, header), for a request's headers (names in lower case)."""
    errors, warnings = [], []
    for name, check in FRAUD_HEADERS:
        low = name.lower()
        value = headers.get(low)
        if value is None or value.strip() == "":
            problem = ("MISSING_HEADER", "Header required") if value is None else \
                ("EMPTY_HEADER", "Value is empty")
            (warnings if low in MAY_BE_UNAVAILABLE else errors).append(problem + (low,))
            continue
        if not value.isascii():
            errors.append(("INVALID_HEADER", "must be US-ASCII, other characters percent encoded", low))
            continue
        try:
            warnings += [("POTENTIALLY_INVALID_HEADER", w, low) for w in check(value) or []]
        except ValueError as e:
            errors.append(("INVALID_HEADER", str(e), low))
    warnings += [("UNEXPECTED_HEADER", "Not expected for DESKTOP_APP_DIRECT", h) for h in NOT_FOR_DIRECT
                 if h in headers]
    return errors, warnings


def validation_answer(errors, warnings):
    if errors:
        code, message = "INVALID_HEADERS", "At least 1 header is invalid"
    elif warnings:
        code, message = "POTENTIALLY_INVALID_HEADERS", "At least 1 header is potentially invalid"
    else:
        code, message = "VALID_HEADERS", "All headers appear to be valid"
    listed = lambda found: [{"code": c, "message": m, "headers": [h]} for c, m, h in found]
    return {"specVersion": RULES_VERSION, "code": code, "message": message,
            "errors": listed(errors), "warnings": listed(warnings)}


# --- The state ---------------------------------------------------------------

class State:
    def __init__(self, folder, client_id, client_secret):
        self.lock = threading.RLock()
        self.folder, self.client_id, self.client_secret = folder, client_id, client_secret
        self.today_set = None
        self.expires_in = 14400
        self.scope = None
        self.strict = False
        self.error_style = "documented"
        self.codes, self.access, self.refresh = {}, {}, {}
        self.returns = {}
        self.payments = []
        self.failures, self.drops = [], []
        self.requests = 0
        self.write_returns()
        open(os.path.join(folder, "requests.jsonl"), "a").close()

    def today(self):
        return self.today_set or dt.date.today()

    def now(self):
        """The server's today at the present UTC time of day."""
        return dt.datetime.combine(self.today(), dt.datetime.now(dt.timezone.utc).time())

    def grant(self):
        """A new access token and refresh token."""
        access, refresh = secrets.token_hex(20), secrets.token_hex(20)
        scope = self.scope or GRANTED
        self.access[access] = {"scope": scope, "expires": time.time() + self.expires_in}
        self.refresh[refresh] = {"access": access}
        return {"access_token": access, "refresh_token": refresh, "expires_in": self.expires_in,
                "scope": scope, "token_type": "bearer"}

    def take(self, pending, path):
        for entry in pending:
            if path.startswith(entry["path_prefix"]):
                pending.remove(entry)
                return entry
        return None

    def write_returns(self):
        name = os.path.join(self.folder, "returns.json")
        with open(name + ".part", "w") as out:
            out.write(json.dumps(self.returns, cls=JsonOut, indent=1))
        os.rename(name + ".part", name)

    def record(self, entry):
        with self.lock:
            self.requests += 1
            with open(os.path.join(self.folder, "requests.jsonl"), "a") as out:
                out.write(dumps(entry) + "\n")


STATE = None


def redacted(obj):
    if isinstance(obj, dict):
        return {k: "<redacted>" if k in SECRET_FIELDS else v for k, v in obj.items()}
    return obj


def flat(query):
    return {k: v[0] if len(v) == 1 else v for k, v in query.items()}


# --- The requests ------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "HMRC-Test"
    timeout = 30

    def setup(self):
        self.request.settimeout(self.timeout)
        self.request.do_handshake()  # here, in the connection's thread, not in the accepting one
        super().setup()

    def log_message(self, *args):
        pass

    do_GET = do_POST = do_PUT = do_DELETE = lambda self: self.dispatch()

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        self.query = flat(urllib.parse.parse_qs(url.query, keep_blank_values=True))
        length = int(self.headers.get("Content-Length") or 0)
        self.raw = self.rfile.read(length) if length > 0 else b""
        self.body = self.parse_body()
        self.correlation = self.drop = None
        headers = {k: ("<redacted>" if k.lower() == "authorization" else v) for k, v in self.headers.items()}
        self.entry = {"time": dt.datetime.now(dt.timezone.utc).isoformat(), "method": self.command,
                      "path": url.path, "query": redacted(self.query), "headers": headers,
                      "body": redacted(self.body), "header_problems": None, "header_warnings": None,
                      "status": None}
        try:
            self.route(url.path)
        finally:
            STATE.record(self.entry)

    def parse_body(self):
        if not self.raw:
            return None
        kind = self.headers.get("Content-Type", "")
        text = self.raw.decode("utf-8", "replace")
        if "x-www-form-urlencoded" in kind and not text.lstrip().startswith(("{", "[")):
            return flat(urllib.parse.parse_qs(text, keep_blank_values=True))
        try:
            return json.loads(text, parse_float=decimal.Decimal)
        except ValueError:
            return text

    def answer(self, status, body=None, headers=None, content_type="application/json"):
        self.entry["status"] = status
        if self.drop:
            self.entry["status"] = "dropped"
            self.close_connection = True  # taken and kept, but never answered
            return
        data = b"" if body is None else dumps(body).encode()
        self.send_response(status)
        if self.correlation:
            self.send_header("X-CorrelationId", self.correlation)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if data:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error(self, status, code, extra=None, headers=None):
        body = {"code": code, "message": MESSAGES.get(code, code)}
        self.answer(status, dict(body, **(extra or {})), headers)

    def route(self, path):
        if path.startswith("/control/"):
            return self.control(path[len("/control/"):])
        api = path.startswith("/organisations/") or path.startswith("/test/")
        if api:
            self.correlation = str(uuid.uuid4())
            self.checked = check_fraud_headers({k.lower(): v for k, v in self.headers.items()})
            self.entry["header_problems"] = ["%s: %s" % (h, m) for _, m, h in self.checked[0]]
            self.entry["header_warnings"] = ["%s: %s" % (h, m) for _, m, h in self.checked[1]]
        with STATE.lock:
            failure = STATE.take(STATE.failures, path)
            if self.command == "POST":
                self.drop = STATE.take(STATE.drops, path)
        if failure:
            status = int(failure.get("status", 500))
            code = failure.get("code") or {429: "MESSAGE_THROTTLED_OUT", 503: "SERVER_ERROR"}.get(
                status, "INTERNAL_SERVER_ERROR")
            retry = {"Retry-After": str(failure.get("retry_after", 1))} if status == 429 else None
            return self.error(status, code, headers=retry)
        if path == "/oauth/authorize":
            return self.authorize()
        if path == "/oauth/token" and self.command == "POST":
            return self.token()
        if path == "/test/fraud-prevention-headers/validate" and self.command == "GET":
            if ACCEPT not in self.headers.get("Accept", ""):
                return self.error(406, "ACCEPT_HEADER_INVALID")
            return self.answer(200, validation_answer(*self.checked))
        if path.startswith("/organisations/vat/"):
            return self.vat(path)
        self.error(404, "MATCHING_RESOURCE_NOT_FOUND")

    # --- OAuth 2.0 ---

    def oauth_error(self, status, error, description):
        self.answer(status, {"error": error, "error_description": description})

    def authorize(self):
        q = self.query
        redirect = q.get("redirect_uri")
        # A client or redirect that cannot be trusted is never redirected to.
        if not q.get("client_id"):
            return self.oauth_error(400, "invalid_request", "client_id is required")
        if q["client_id"] != STATE.client_id:
            return self.oauth_error(400, "invalid_request", "client_id is invalid")
        if not redirect:
            return self.oauth_error(400, "invalid_request", "redirect_uri is required")
        if not re.fullmatch(r"http://(localhost|127\.0\.0\.1):[0-9]{1,5}(/[^?#]*)?", redirect):
            return self.oauth_error(400, "invalid_request", "redirect_uri is invalid")
        scopes = (q.get("scope") or "").split()
        if "client_secret" in q:
            answer = {"error": "invalid_request", "error_description": "client_secret should NOT be present"}
        elif not q.get("response_type"):
            answer = {"error": "invalid_request", "error_description": "response_type is required"}
        elif q["response_type"] != "code":
            answer = {"error": "unsupported_response_type", "error_description": "response_type must be 'code'"}
        elif not scopes:
            answer = {"error": "invalid_request", "error_description": "scope is required"}
        elif not {"read:vat", "write:vat"} <= set(scopes) or not set(scopes) <= {"read:vat", "write:vat"}:
            answer = {"error": "invalid_scope", "error_description": "scope is invalid"}
        else:
            code = secrets.token_hex(16)
            with STATE.lock:
                STATE.codes[code] = {"redirect_uri": redirect, "expires": time.time() + 600}
            answer = {"code": code}
        if q.get("state") is not None:
            answer["state"] = q["state"]
        location = redirect + ("&" if "?" in redirect else "?") + urllib.parse.urlencode(answer)
        self.answer(302, None, {"Location": location})

    def token(self):
        form = self.body if isinstance(self.body, dict) else {}
        if "x-www-form-urlencoded" not in self.headers.get("Content-Type", ""):
            return self.oauth_error(400, "invalid_request", "the body must be application/x-www-form-urlencoded")
        for name in ("grant_type", "client_id", "client_secret"):
            if not form.get(name):
                return self.oauth_error(400, "invalid_request", name + " is required")
        if form["client_id"] != STATE.client_id or form["client_secret"] != STATE.client_secret:
            return self.oauth_error(401, "invalid_client", "invalid client id or secret")
        with STATE.lock:
            if form["grant_type"] == "authorization_code":
                if not form.get("redirect_uri"):
                    return self.oauth_error(400, "invalid_request", "redirect_uri is required")
                if not form.get("code"):
                    return self.oauth_error(400, "invalid_request", "code is required for given grant_type")
                code = STATE.codes.pop(form["code"], None)  # used once, whatever follows
                if not code or code["expires"] < time.time():
                    return self.oauth_error(400, "invalid_request", "code is invalid")
                if code["redirect_uri"] != form["redirect_uri"]:
                    return self.oauth_error(400, "invalid_request", "redirect_uri is invalid")
            elif form["grant_type"] == "refresh_token":
                if not form.get("refresh_token"):
                    return self.oauth_error(400, "invalid_request", "refresh_token is required")
                old = STATE.refresh.pop(form["refresh_token"], None)
                if not old:
                    return self.oauth_error(400, "invalid_grant", "refresh_token is invalid")
                STATE.access.pop(old["access"], None)  # the old access token ends with it
            else:
                return self.oauth_error(400, "invalid_request", "unsupported grant_type")
            self.answer(200, STATE.grant())

    # --- The VAT API ---

    def vat(self, path):
        m = re.fullmatch(r"/organisations/vat/([^/]+)/(obligations|returns|liabilities|payments)(?:/([^/]+))?", path)
        if not m or (m[3] is not None and m[2] != "returns"):
            return self.error(404, "MATCHING_RESOURCE_NOT_FOUND")
        vrn, resource, key = urllib.parse.unquote(m[1]), m[2], m[3] and urllib.parse.unquote(m[3])
        submit = resource == "returns" and key is None
        if self.command != ("POST" if submit else "GET"):
            return self.error(405, "METHOD_NOT_ALLOWED")
        if ACCEPT not in self.headers.get("Accept", ""):
            return self.error(406, "ACCEPT_HEADER_INVALID")
        auth = self.headers.get("Authorization")
        if not auth:
            return self.error(401, "MISSING_CREDENTIALS")
        scheme, _, token = auth.partition(" ")
        with STATE.lock:
            granted = STATE.access.get(token.strip()) if scheme.lower() == "bearer" else None
            if not granted or granted["expires"] <= time.time():
                return self.error(401, "INVALID_CREDENTIALS")
            if ("write:vat" if submit else "read:vat") not in granted["scope"].split():
                return self.error(403, "INVALID_SCOPE")
            if STATE.strict and self.checked[0]:
                return self.answer(400, validation_answer(*self.checked))
            if not re.fullmatch(r"[0-9]{9}", vrn):
                return self.error(400, "VRN_INVALID")
            if vrn != VRN:
                return self.error(403, "CLIENT_OR_AGENT_NOT_AUTHORISED")
            if submit:
                return self.submit(vrn)
            if resource == "returns":
                return self.view_return(vrn, key)
            return {"obligations": self.obligations, "liabilities": self.liabilities,
                    "payments": self.payments}[resource](vrn)

    def rule(self, status, code):
        """One of HMRC's refusals of a return, as documented or as HMRC's service nests it."""
        if STATE.error_style == "wrapped" and code in WRAPPED:
            outer, message, inner, path = WRAPPED[code]
            item = {"code": code, "message": inner}
            if path:
                item["path"] = path
            return self.answer(status, {"code": outer, "message": message, "errors": [item]})
        self.error(status, code)

    def obligations(self, vrn):
        q, today = self.query, STATE.today()
        status = q.get("status")
        if q.get("from") is None and q.get("to") is None:
            if status != "O":
                return self.error(400, "INVALID_STATUS" if status is not None else "INVALID_DATE_FROM")
            start, end = dt.date.min, dt.date.max
        else:
            start, end = parse_date(q.get("from")), parse_date(q.get("to"))
            if start is None:
                return self.error(400, "INVALID_DATE_FROM")
            if end is None:
                return self.error(400, "INVALID_DATE_TO")
            if status not in (None, "O", "F"):
                return self.error(400, "INVALID_STATUS")
            if not 1 <= (end - start).days + 1 <= 366:
                return self.error(400, "INVALID_DATE_RANGE")
        found = []
        for first, last, key in quarters(today):
            held = STATE.returns.get(vrn, {}).get(key)
            entry = {"start": first.isoformat(), "end": last.isoformat(), "due": due_date(last).isoformat(),
                     "status": "F" if held else "O", "periodKey": key}
            if held:
                entry["received"] = held["received"]
            if first <= end and last >= start and status in (None, entry["status"]):
                found.append(entry)
        if not found:
            return self.error(404, "NOT_FOUND")
        self.answer(200, {"obligations": found})

    def submit(self, vrn):
        body = self.body
        if not isinstance(body, dict):
            return self.error(400, "INVALID_REQUEST", {"message": "Invalid request: the body must be a JSON object"})
        problems = []
        for name in ("periodKey",) + BOXES + ("finalised",):
            if name not in body:
                problems.append(("MANDATORY_FIELD_MISSING", "a mandatory field is missing", name))
        key = body.get("periodKey")
        if "periodKey" in body and not isinstance(key, str):
            problems.append(("INVALID_STRING_VALUE", "please provide a string field", "periodKey"))
        elif "periodKey" in body and not re.fullmatch(r"[#0-9A-Z]{4}", key):
            problems.append(("PERIOD_KEY_INVALID", "period key should be a 4 character string", "periodKey"))
        for name in (n for n in BOXES if n in body):
            value = body[name]
            if isinstance(value, bool) or not isinstance(value, (int, decimal.Decimal)):
                problems.append(("INVALID_NUMERIC_VALUE", "please provide a numeric field", name))
            elif refused := amount_refused(name, decimal.Decimal(value)):
                problems.append(("INVALID_MONETARY_AMOUNT", refused, name))
        if "finalised" in body and not isinstance(body["finalised"], bool):
            problems.append(("UNMAPPED_PLAY_ERROR", "error.expected.jsboolean", "finalised"))
        if problems:
            return self.answer(400, {"code": "INVALID_REQUEST", "message": "Invalid request", "errors": [
                {"code": c, "message": m, "path": "/" + f} for c, m, f in problems]})
        box = {n: decimal.Decimal(body[n]) for n in BOXES}
        sums = [c for c, wrong in (
            ("VAT_TOTAL_VALUE", box["totalVatDue"] != box["vatDueSales"] + box["vatDueAcquisitions"]),
            ("VAT_NET_VALUE", box["netVatDue"] != abs(box["totalVatDue"] - box["vatReclaimedCurrPeriod"])))
            if wrong]
        if len(sums) == 1:
            return self.rule(400, sums[0])
        if sums:
            return self.answer(400, {"code": "INVALID_REQUEST", "message": "Invalid request", "errors": [
                {"code": c, "message": MESSAGES[c], "path": WRAPPED[c][3]} for c in sums]})
        if body["finalised"] is not True:
            return self.rule(403, "NOT_FINALISED")
        period = {k: (first, last) for first, last, k in quarters(STATE.today())}.get(key)
        if not period:
            return self.error(400, "PERIOD_KEY_INVALID")
        if period[1] >= STATE.today():
            return self.rule(403, "TAX_PERIOD_NOT_ENDED")
        if key in STATE.returns.get(vrn, {}):
            return self.rule(403, "DUPLICATE_SUBMISSION")
        now = STATE.now()
        to_pay = box["totalVatDue"] > box["vatReclaimedCurrPeriod"]
        receipt = {"processingDate": now.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (now.microsecond // 1000),
                   "formBundleNumber": "".join(secrets.choice(string.digits) for _ in range(12))}
        if box["netVatDue"] != 0:
            receipt["paymentIndicator"] = "DD" if to_pay else "BANK"
        if to_pay:
            receipt["chargeRefNumber"] = "".join(secrets.choice(string.ascii_letters + string.digits)
                                                 for _ in range(16))
        kept = dict(body, periodKey=key, received=STATE.today().isoformat(), start=period[0].isoformat(),
                    end=period[1].isoformat(), receiptId=str(uuid.uuid4()), **receipt)
        STATE.returns.setdefault(vrn, {})[key] = kept
        STATE.write_returns()
        self.answer(201, receipt, {"Receipt-ID": kept["receiptId"],
                                   "Receipt-Timestamp": now.strftime("%Y-%m-%dT%H:%M:%SZ")})

    def view_return(self, vrn, key):
        if not re.fullmatch(r"[#0-9A-Z]{4}", key):
            return self.error(400, "PERIOD_KEY_INVALID")
        held = STATE.returns.get(vrn, {}).get(key)
        if not held:
            return self.error(404, "NOT_FOUND")
        self.answer(200, dict({n: held[n] for n in BOXES}, periodKey=key))

    def financial_dates(self):
        """HMRC's checks of from and to for liabilities and payments: the range, or None when refused."""
        start, end = parse_date(self.query.get("from")), parse_date(self.query.get("to"))
        if start is None or start < dt.date(2016, 4, 6):
            return self.error(400, "DATE_FROM_INVALID")
        if end is None or end > STATE.today():
            return self.error(400, "DATE_TO_INVALID")
        try:
            year_on = start.replace(year=start.year + 1)
        except ValueError:
            year_on = dt.date(start.year + 1, 2, 28)  # from 29 February
        if not start < end or end > year_on - dt.timedelta(days=1):
            return self.error(400, "DATE_RANGE_INVALID")
        return start, end

    def liabilities(self, vrn):
        span = self.financial_dates()
        if not span:
            return
        found = []
        for key, held in sorted(STATE.returns.get(vrn, {}).items(), key=lambda kv: kv[1]["end"]):
            end = dt.date.fromisoformat(held["end"])
            net = decimal.Decimal(held["netVatDue"])
            if held["totalVatDue"] <= held["vatReclaimedCurrPeriod"] or not span[0] <= end <= span[1]:
                continue
            paid = sum(decimal.Decimal(p["amount"]) for p in STATE.payments if p.get("periodKey") == key)
            found.append({"taxPeriod": {"from": held["start"], "to": held["end"]}, "type": "VAT Return Debit Charge",
                          "originalAmount": net, "outstandingAmount": max(net - paid, decimal.Decimal(0)),
                          "due": due_date(end).isoformat()})
        if not found:
            return self.error(404, "NOT_FOUND")
        self.answer(200, {"liabilities": found})

    def payments(self, vrn):
        span = self.financial_dates()
        if not span:
            return
        found = [{"amount": p["amount"], "received": p["received"]} for p in STATE.payments
                 if span[0] <= dt.date.fromisoformat(p["received"]) <= span[1]]
        if not found:
            return self.error(404, "NOT_FOUND")
        self.answer(200, {"payments": found})

    # --- The tests' controls ---

    def control(self, name):
        body = self.body if isinstance(self.body, dict) else {}
        with STATE.lock:
            if name == "state" and self.command == "GET":
                return self.answer(200, {
                    "today": STATE.today().isoformat(), "returns": STATE.returns, "payments": STATE.payments,
                    "tokens": {"access": sum(a["expires"] > time.time() for a in STATE.access.values()),
                               "refresh": len(STATE.refresh), "codes": len(STATE.codes)},
                    "requests": STATE.requests, "expires_in": STATE.expires_in, "scope": STATE.scope or GRANTED,
                    "strict_headers": STATE.strict, "error_style": STATE.error_style,
                    "pending_failures": STATE.failures, "pending_drops": STATE.drops})
            if self.command != "POST":
                return self.error(405, "METHOD_NOT_ALLOWED")
            if name == "today":
                day = body.get("today")
                if "today" not in body or day is not None and parse_date(day) is None:
                    return self.error(400, "INVALID_REQUEST", {"message": "today must be YYYY-MM-DD or null"})
                STATE.today_set = parse_date(day)
            elif name == "expires-in" and isinstance(body.get("seconds"), int) and body["seconds"] >= 0:
                STATE.expires_in = body["seconds"]
            elif name == "revoke-refresh-tokens":
                STATE.refresh.clear()
            elif name == "fail-next" and body.get("path_prefix"):
                STATE.failures.append(body)
            elif name == "drop-after-accept" and body.get("path_prefix"):
                STATE.drops.append(body)
            elif name == "strict-headers" and isinstance(body.get("on"), bool):
                STATE.strict = body["on"]
            elif name == "scope" and (body.get("scope") is None or isinstance(body["scope"], str)):
                STATE.scope = body.get("scope")
            elif name == "error-style" and body.get("style") in ("documented", "wrapped"):
                STATE.error_style = body["style"]
            elif name == "payments" and isinstance(body.get("payments"), list) and all(
                    isinstance(p, dict) and parse_date(p.get("received")) and "amount" in p
                    for p in body["payments"]):
                STATE.payments = body["payments"]
            else:
                return self.error(400, "INVALID_REQUEST", {"message": "unknown control or bad body: " + name})
            self.answer(200, {"ok": True})


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if not isinstance(error, (ssl.SSLError, ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    global STATE
    if len(sys.argv) not in (5, 7):
        sys.exit("usage: hmrc_server.py PORT_FILE STATE_DIR CERT KEY [CLIENT_ID CLIENT_SECRET]")
    port_file, folder, cert, key = sys.argv[1:5]
    client_id, client_secret = sys.argv[5:7] or ("tamsadle-test-client", "tamsadle-test-secret")
    os.makedirs(folder, exist_ok=True)
    STATE = State(folder, client_id, client_secret)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    with open(port_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
