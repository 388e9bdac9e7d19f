// script: parameters, defaults, arguments forwarding and mapping, this, new.target, self name
function fwd(a, b) { return arguments.length + arguments[0]; }
function fwdApply() { return g.apply(this, arguments); }
function fwdAlias() { var args = arguments; return args[0] + args.length; }
function noFwdWrite(a) { a = 1; return arguments[0]; }
function noFwdProp() { return arguments.foo; }
function withDefault(a, b = a + 1) { return () => b; }
function capturedParams(a, b) { return () => a + b + arguments.length; }
function sloppyThis() { return this; }
function strictThis() { "use strict"; return this; }
function nt() { return new.target; }
var arrow = () => this;
var named = function self() { self = 1; return self; };
var obj = { m() { return new.target; } };
