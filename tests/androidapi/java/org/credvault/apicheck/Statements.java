// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The statements of a function body, as far as they tell under which API levels a point of
 * it runs: if and else branches, and what follows an if whose branch returns or throws.
 * A condition counts when it compares the API level (a name ending in apiLevel, SDK_INT()
 * or sdkVersion()) with a number; other conditions, and && or || with them, narrow nothing.
 */
final class Statements {
    enum Type { BLOCK, IF, LOOP, SIMPLE, LABEL }

    static final class Statement {
        final Type type;
        final int start;
        int end;
        final List<Statement> children = new ArrayList<>();
        int conditionOpen;
        int conditionClose;
        Statement then;
        Statement otherwise;
        boolean leaves;

        Statement(Type type, int start) {
            this.type = type;
            this.start = start;
        }

        boolean contains(int offset) {
            return offset >= start && offset < end;
        }
    }

    /** The levels that a point runs at, and the conditions that say so. */
    record Guard(Levels.Range range, List<String> conditions) {
        static final Guard NONE = new Guard(Levels.Range.ALL, List.of());

        Guard and(Guard other) {
            List<String> all = new ArrayList<>(conditions);
            all.addAll(other.conditions);
            return new Guard(range.intersect(other.range), all);
        }
    }

    private static final Set<String> LOOPS = Set.of("for", "while", "switch");
    private static final Set<String> LEAVING = Set.of("return", "throw", "co_return");
    private static final Pattern COMPARISON = Pattern.compile("^(.+?)(>=|<=|==|!=|>|<)(.+)$");
    private static final Pattern LEVEL =
            Pattern.compile("^(?:.*[.:>])?(?:\\w*[aA]piLevel|SDK_INT\\(\\)|sdkVersion\\(\\))$");
    private static final Pattern NUMBER = Pattern.compile("^\\d+$");

    private Statements() {
    }

    static Statement parse(String code, int open, int close) {
        Statement block = new Statement(Type.BLOCK, open);
        block.end = close + 1;
        parseBlock(code, open + 1, close, block.children);
        return block;
    }

    private static void parseBlock(String code, int from, int to, List<Statement> into) {
        int i = from;
        while (true) {
            Statement statement = parseStatement(code, i, to);
            if (statement == null) {
                return;
            }
            into.add(statement);
            i = statement.end;
        }
    }

    private static Statement parseStatement(String code, int from, int limit) {
        int i = skipSpace(code, from, limit);
        if (i >= limit) {
            return null;
        }
        String word = word(code, i);
        if (code.charAt(i) == '{') {
            int close = matching(code, i);
            Statement block = new Statement(Type.BLOCK, i);
            parseBlock(code, i + 1, close, block.children);
            block.end = close + 1;
            return block;
        }
        if (word.equals("if")) {
            Statement statement = new Statement(Type.IF, i);
            int open = code.indexOf('(', i);
            statement.conditionOpen = open;
            statement.conditionClose = matching(code, open);
            statement.then = parseStatement(code, statement.conditionClose + 1, limit);
            statement.end = statement.then == null ? statement.conditionClose + 1 : statement.then.end;
            int next = skipSpace(code, statement.end, limit);
            if (next < limit && word(code, next).equals("else")) {
                statement.otherwise = parseStatement(code, next + 4, limit);
                statement.end = statement.otherwise == null ? next + 4 : statement.otherwise.end;
            }
            return statement;
        }
        if (LOOPS.contains(word)) {
            Statement loop = new Statement(Type.LOOP, i);
            int close = matching(code, code.indexOf('(', i));
            loop.then = parseStatement(code, close + 1, limit);
            loop.end = loop.then == null ? close + 1 : loop.then.end;
            return loop;
        }
        if (word.equals("do") || word.equals("try")) {
            Statement statement = new Statement(Type.LOOP, i);
            statement.then = parseStatement(code, i + word.length(), limit);
            int next = statement.then == null ? limit : statement.then.end;
            // do ... while (...); and the catch clauses of a try.
            while (true) {
                int at = skipSpace(code, next, limit);
                String following = at < limit ? word(code, at) : "";
                if (word.equals("do") && following.equals("while")) {
                    next = endOfSimple(code, at, limit);
                } else if (word.equals("try") && following.equals("catch")) {
                    int close = matching(code, code.indexOf('(', at));
                    Statement handler = parseStatement(code, close + 1, limit);
                    statement.children.add(handler);
                    next = handler == null ? close + 1 : handler.end;
                    continue;
                }
                break;
            }
            statement.end = next;
            return statement;
        }
        if (word.equals("case") || word.equals("default")) {
            int colon = i;
            while (colon < limit && (code.charAt(colon) != ':' || code.startsWith("::", colon)
                    || (colon > 0 && code.charAt(colon - 1) == ':'))) {
                ++colon;
            }
            Statement label = new Statement(Type.LABEL, i);
            label.end = Math.min(colon + 1, limit);
            return label;
        }
        Statement simple = new Statement(Type.SIMPLE, i);
        simple.end = endOfSimple(code, i, limit);
        simple.leaves = LEAVING.contains(word);
        return simple;
    }

    /** Under which levels offset runs, within body. */
    static Guard guardAt(CppSource source, Statement body, int offset) {
        return walk(source, body.children, offset);
    }

    private static Guard walk(CppSource source, List<Statement> statements, int offset) {
        Guard guard = Guard.NONE;
        for (Statement statement : statements) {
            if (statement.contains(offset)) {
                return guard.and(inside(source, statement, offset));
            }
            if (statement.end <= offset && statement.type == Type.IF) {
                boolean thenLeaves = leaves(statement.then);
                boolean otherwiseLeaves = statement.otherwise != null && leaves(statement.otherwise);
                if (thenLeaves && !otherwiseLeaves) {
                    guard = guard.and(condition(source, statement, false, " (its branch returns)"));
                } else if (otherwiseLeaves && !thenLeaves) {
                    guard = guard.and(condition(source, statement, true, " (its else branch returns)"));
                }
            }
        }
        return guard;
    }

    private static Guard inside(CppSource source, Statement statement, int offset) {
        switch (statement.type) {
        case BLOCK:
            return walk(source, statement.children, offset);
        case IF:
            if (statement.then != null && statement.then.contains(offset)) {
                return condition(source, statement, true, "").and(inside(source, statement.then, offset));
            }
            if (statement.otherwise != null && statement.otherwise.contains(offset)) {
                return condition(source, statement, false, "").and(inside(source, statement.otherwise, offset));
            }
            return Guard.NONE;
        case LOOP:
            if (statement.then != null && statement.then.contains(offset)) {
                return inside(source, statement.then, offset);
            }
            for (Statement child : statement.children) {
                if (child.contains(offset)) {
                    return inside(source, child, offset);
                }
            }
            return Guard.NONE;
        default:
            return Guard.NONE;
        }
    }

    private static Guard condition(CppSource source, Statement statement, boolean holds, String note) {
        String text = source.code.substring(statement.conditionOpen + 1, statement.conditionClose)
                .replaceAll("\\s+", " ").trim();
        Levels.Range range = holds ? affirm(text) : negate(text);
        if (range.isAll()) {
            return Guard.NONE;
        }
        String where = source.where(statement.conditionOpen);
        return new Guard(range, List.of((holds ? "under " : "under not ") + "(" + text + ") at " + where + note));
    }

    private static boolean leaves(Statement statement) {
        if (statement == null) {
            return false;
        }
        switch (statement.type) {
        case SIMPLE:
            return statement.leaves;
        case BLOCK:
            return !statement.children.isEmpty() && leaves(statement.children.get(statement.children.size() - 1));
        case IF:
            return statement.otherwise != null && leaves(statement.then) && leaves(statement.otherwise);
        default:
            return false;
        }
    }

    static Levels.Range affirm(String condition) {
        String text = withoutParentheses(condition);
        if (text.startsWith("!") && !text.startsWith("!=")) {
            return negate(text.substring(1));
        }
        List<String> alternatives = splitTopLevel(text, "||");
        if (alternatives.size() > 1) {
            Levels.Range range = null;
            for (String alternative : alternatives) {
                Levels.Range part = affirm(alternative);
                range = range == null ? part : range.hull(part);
            }
            return range;
        }
        List<String> terms = splitTopLevel(text, "&&");
        if (terms.size() > 1) {
            Levels.Range range = Levels.Range.ALL;
            for (String term : terms) {
                range = range.intersect(affirm(term));
            }
            return range;
        }
        return comparison(text, false);
    }

    static Levels.Range negate(String condition) {
        String text = withoutParentheses(condition);
        if (text.startsWith("!") && !text.startsWith("!=")) {
            return affirm(text.substring(1));
        }
        List<String> alternatives = splitTopLevel(text, "||");
        if (alternatives.size() > 1) {
            Levels.Range range = Levels.Range.ALL;
            for (String alternative : alternatives) {
                range = range.intersect(negate(alternative));
            }
            return range;
        }
        List<String> terms = splitTopLevel(text, "&&");
        if (terms.size() > 1) {
            Levels.Range range = null;
            for (String term : terms) {
                Levels.Range part = negate(term);
                range = range == null ? part : range.hull(part);
            }
            return range;
        }
        return comparison(text, true);
    }

    private static Levels.Range comparison(String text, boolean negated) {
        Matcher matcher = COMPARISON.matcher(text.replaceAll("\\s+", ""));
        if (!matcher.matches()) {
            return Levels.Range.ALL;
        }
        String left = matcher.group(1);
        String operator = matcher.group(2);
        String right = matcher.group(3);
        if (NUMBER.matcher(left).matches() && LEVEL.matcher(right).matches()) {
            // n op level: turn it round.
            operator = switch (operator) {
            case ">=" -> "<=";
            case "<=" -> ">=";
            case ">" -> "<";
            case "<" -> ">";
            default -> operator;
            };
            String swap = left;
            left = right;
            right = swap;
        }
        if (!LEVEL.matcher(left).matches() || !NUMBER.matcher(right).matches()) {
            return Levels.Range.ALL;
        }
        int n = Integer.parseInt(right);
        if (negated) {
            operator = switch (operator) {
            case ">=" -> "<";
            case "<=" -> ">";
            case ">" -> "<=";
            case "<" -> ">=";
            case "==" -> "!=";
            default -> "==";
            };
        }
        return switch (operator) {
        case ">=" -> new Levels.Range(n, Reference.UNBOUNDED);
        case ">" -> new Levels.Range(n + 1, Reference.UNBOUNDED);
        case "<=" -> new Levels.Range(0, n);
        case "<" -> new Levels.Range(0, n - 1);
        case "==" -> new Levels.Range(n, n);
        default -> Levels.Range.ALL;
        };
    }

    private static String withoutParentheses(String condition) {
        String text = condition.trim();
        while (text.startsWith("(") && matching(text, 0) == text.length() - 1) {
            text = text.substring(1, text.length() - 1).trim();
        }
        return text;
    }

    private static List<String> splitTopLevel(String text, String operator) {
        List<String> parts = new ArrayList<>();
        int depth = 0;
        int start = 0;
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                --depth;
            } else if (depth == 0 && text.startsWith(operator, i)) {
                parts.add(text.substring(start, i));
                start = i + operator.length();
                ++i;
            }
        }
        parts.add(text.substring(start));
        return parts;
    }

    private static int endOfSimple(String code, int from, int limit) {
        int depth = 0;
        for (int i = from; i < limit; ++i) {
            char c = code.charAt(i);
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                --depth;
            } else if (c == ';' && depth == 0) {
                return i + 1;
            }
        }
        return limit;
    }

    private static int skipSpace(String code, int from, int limit) {
        int i = from;
        while (i < limit && Character.isWhitespace(code.charAt(i))) {
            ++i;
        }
        return i;
    }

    private static String word(String code, int at) {
        int end = at;
        while (end < code.length() && (Character.isLetterOrDigit(code.charAt(end)) || code.charAt(end) == '_')) {
            ++end;
        }
        return code.substring(at, end);
    }

    private static int matching(String code, int open) {
        char opening = code.charAt(open);
        char closing = opening == '(' ? ')' : opening == '[' ? ']' : '}';
        int depth = 0;
        for (int i = open; i < code.length(); ++i) {
            char c = code.charAt(i);
            if (c == opening) {
                ++depth;
            } else if (c == closing && --depth == 0) {
                return i;
            }
        }
        return code.length() - 1;
    }
}
