// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Every JNI call site of the library's Android sources, resolved to the Java class, member,
 * descriptor and static-ness it asks for, and to the API levels it may run at.
 *
 * The Java class of an instance call is the one its C++ wrapper stands for: a wrapper's
 * namespace is the Java package and its class the Java class (java::security::KeyStore::
 * PrivateKeyEntry is java.security.KeyStore$PrivateKeyEntry). A name or descriptor passed
 * into a helper is followed to each caller that passes a literal.
 *
 * The levels of a call: from the library's minimum level, narrowed by the level checks
 * (if and else branches, and the code after an if branch that returns) around the call and
 * around every call of the function it is in, caller by caller up to a function that
 * nothing in these sources calls. Calls are found by name, so a function is taken to run
 * wherever any function of its name is called: that errs only towards lower levels.
 */
final class CallSites {
    enum Form { CONSTRUCTOR, METHOD, FIELD, CLASS }

    /** A resolved call site. expectedReturn is the descriptor's return type that the C++ call needs, or 0. */
    record Site(String where, String via, String javaClass, Form form, boolean isStatic, String name,
            String descriptor, char expectedReturn, String callForm, Levels.Range levels, String levelReason) {
        String describeCall() {
            String kind = switch (form) {
            case CONSTRUCTOR -> "constructor";
            case METHOD -> isStatic ? "static method" : "method";
            case FIELD -> isStatic ? "static field" : "field";
            case CLASS -> "class";
            };
            String member = form == Form.CLASS ? javaClass : javaClass + "." + name + " " + descriptor;
            return kind + " " + member;
        }

        String describeLevels() {
            return levels + " (" + levelReason + ")";
        }
    }

    private static final String LIBRARY_NAMESPACE = "Credvault";
    private static final Pattern STATIC_CALL = Pattern.compile(
            "\\bQJniObject\\s*::\\s*(callStaticObjectMethod|callStaticMethod|getStaticField|getStaticObjectField"
                    + "|setStaticField)\\b\\s*(?:<([^;(){}]*)>)?\\s*\\(");
    private static final Pattern INSTANCE_CALL = Pattern.compile(
            "\\b(callObjectMethod|callMethod|getField|getObjectField|setField)\\b\\s*(?:<([^;(){}]*)>)?\\s*\\(");
    private static final Pattern CONSTRUCTION =
            Pattern.compile("\\bQJniObject\\b(?!\\s*::)\\s*(?:[A-Za-z_]\\w*\\s*)?\\(");
    private static final Pattern JAVA_METHOD = Pattern.compile("\\bJavaMethod\\b(?!\\s*::)\\s*([A-Za-z_]\\w*\\s*)?\\(");
    private static final Pattern CLASS_LOOKUP = Pattern.compile("\\b(findClass|FindClass|isClassAvailable)\\s*\\(");
    private static final Pattern RAW_LOOKUP =
            Pattern.compile("\\b(GetMethodID|GetStaticMethodID|GetFieldID|GetStaticFieldID)\\s*\\(");
    private static final Pattern CLASS_NAME = Pattern.compile("^(?:[a-z][a-z0-9_]*/)+[A-Z][\\w$]*$");
    private static final Pattern IDENTIFIER = Pattern.compile("^[A-Za-z_]\\w*$");
    /** The function that turns a name and a descriptor into a call: the one raw lookup allowed. */
    private static final String CALL_MECHANISM = "JavaMethod::JavaMethod";
    private static final Map<String, Character> JNI_TYPES = Map.of("jboolean", 'Z', "jbyte", 'B', "jchar", 'C',
            "jshort", 'S', "jint", 'I', "jlong", 'J', "jfloat", 'F', "jdouble", 'D', "void", 'V');
    private static final Map<String, String> JNI_OBJECT_TYPES =
            Map.of("jthrowable", "java/lang/Throwable", "jstring", "java/lang/String", "jclass", "java/lang/Class");
    private static final Set<String> NOT_A_TYPE = Set.of("return", "else", "throw", "case", "new", "delete",
            "co_return", "co_await", "sizeof", "and", "or", "not");
    private static final int MAXIMUM_HELPER_DEPTH = 4;

    /** Where an expression is evaluated: a function, with the arguments its caller gave, if followed. */
    private record Context(CppSource.Function function, Map<String, Expression> bindings, Context caller,
            int callOffset) {
        int depth() {
            return caller == null ? 0 : 1 + caller.depth();
        }
    }

    private record Expression(CppSource source, int start, int end, Context context) {
        String text() {
            return source.code.substring(start, end).trim();
        }
    }

    private record Use(CppSource source, int offset, int open, CppSource.Function function) {
    }

    /**
     * A call as the code writes it: the class comes from classArgument, or else from the
     * receiver (null for this); the descriptor from descriptorArgument, or else is fixed.
     */
    private record Call(CppSource source, int offset, String callForm, Form form, boolean isStatic,
            int[] classArgument, int[] receiver, int[] nameArgument, int[] descriptorArgument, String fixedDescriptor,
            char expectedReturn) {
    }

    /** Levels, the level checks that narrowed them, and the call that the lowest of them comes through. */
    private record Level(Levels.Range range, List<String> conditions, String through) {
    }

    /** A parameter of context's function that has not been bound to a caller's argument yet. */
    private static final class UnboundParameter extends Exception {
        private static final long serialVersionUID = 1L;
        private final transient Context context;

        UnboundParameter(Context context) {
            super(null, null, false, false);
            this.context = context;
        }
    }

    private final List<CppSource> sources;
    private final int minimumLevel;
    private final Map<String, String> wrapperClasses = new HashMap<>();
    private final Map<CppSource.Function, Level> levels = new IdentityHashMap<>();
    private final Set<CppSource.Function> levelsInProgress = new HashSet<>();
    private final Map<CppSource, Set<Integer>> consumedLiterals = new IdentityHashMap<>();
    final List<Site> sites = new ArrayList<>();
    final List<Fault> problems = new ArrayList<>();

    CallSites(List<CppSource> sources, int minimumLevel) {
        this.sources = sources;
        this.minimumLevel = minimumLevel;
        for (CppSource source : sources) {
            for (CppSource.ClassScope scope : source.classScopes) {
                List<String> qualified = new ArrayList<>(scope.namespaces());
                qualified.addAll(scope.classes());
                wrapperClasses.put(String.join("::", qualified), javaClass(scope.namespaces(), scope.classes()));
            }
        }
        for (CppSource source : sources) {
            consumedLiterals.put(source, new HashSet<>());
            scan(source);
        }
        for (CppSource source : sources) {
            scanClassLiterals(source);
        }
    }

    private void scan(CppSource source) {
        forEachMatch(source, STATIC_CALL, (match, open) -> staticCall(source, match, open));
        forEachMatch(source, INSTANCE_CALL, (match, open) -> instanceCall(source, match, open));
        forEachMatch(source, CONSTRUCTION, (match, open) -> construction(source, match, open));
        forEachMatch(source, JAVA_METHOD, (match, open) -> javaMethod(source, match, open));
        forEachMatch(source, CLASS_LOOKUP, (match, open) -> classLookup(source, open));
        forEachMatch(source, RAW_LOOKUP, (match, open) -> {
            CppSource.Function function = source.functionAt(match.start());
            if (function == null || !function.qualifiedName().equals(CALL_MECHANISM)) {
                problems.add(new Fault(source.where(match.start()), "a raw JNI " + match.group(1)
                        + ", which this check cannot follow", "make the call through JavaMethod or QJniObject"));
            }
        });
    }

    private interface MatchHandler {
        void handle(Matcher match, int open);
    }

    private static void forEachMatch(CppSource source, Pattern pattern, MatchHandler handler) {
        Matcher match = pattern.matcher(source.code);
        while (match.find()) {
            handler.handle(match, match.end() - 1);
        }
    }

    // The forms of a call ---------------------------------------------------------------------

    private void staticCall(CppSource source, Matcher match, int open) {
        String call = match.group(1);
        String type = match.group(2) == null ? null : match.group(2).trim();
        List<int[]> arguments = source.arguments(open);
        if (!isCall(source, match.start(), arguments)) {
            return;
        }
        boolean isField = call.contains("Field");
        String descriptor = null;
        int descriptorArgument = -1;
        char expected = 0;
        if (call.equals("callStaticObjectMethod") || call.equals("getStaticObjectField")) {
            descriptorArgument = 2;
            expected = 'L';
        } else if (call.equals("callStaticMethod")) {
            descriptorArgument = 2;
            expected = type == null ? 0 : JNI_TYPES.getOrDefault(type, (char) 0);
        } else if (call.equals("getStaticField") || (call.equals("setStaticField") && arguments.size() < 4)) {
            descriptor = primitiveDescriptor(type);
        } else {
            descriptorArgument = 2;
        }
        if (descriptorArgument >= 0 && arguments.size() <= descriptorArgument) {
            problems.add(new Fault(source.where(match.start()), "QJniObject::" + call
                    + " without a descriptor, which this check cannot follow", "give the JNI descriptor as a literal"));
            return;
        }
        if (descriptorArgument < 0 && descriptor == null) {
            problems.add(new Fault(source.where(match.start()), "QJniObject::" + call + "<" + type
                    + ">, whose descriptor this check cannot tell", "use a JNI primitive type or the Object form"));
            return;
        }
        add(source, match.start(), "QJniObject::" + call, isField ? Form.FIELD : Form.METHOD, true,
                arguments.get(0), null, arguments.get(1), descriptorArgument >= 0 ? arguments.get(descriptorArgument)
                        : null, descriptor, expected);
    }

    private void instanceCall(CppSource source, Matcher match, int open) {
        String call = match.group(1);
        String type = match.group(2) == null ? null : match.group(2).trim();
        List<int[]> arguments = source.arguments(open);
        if (!isCall(source, match.start(), arguments)) {
            return;
        }
        boolean isField = call.contains("Field");
        String descriptor = null;
        int descriptorArgument = 1;
        char expected = 0;
        if (call.equals("callObjectMethod") || call.equals("getObjectField")) {
            expected = 'L';
        } else if (call.equals("callMethod")) {
            expected = type == null ? 0 : JNI_TYPES.getOrDefault(type, (char) 0);
        } else if (call.equals("getField") || (call.equals("setField") && arguments.size() < 3)) {
            descriptor = primitiveDescriptor(type);
            descriptorArgument = -1;
        }
        if (descriptorArgument >= 0 && (arguments.size() <= descriptorArgument
                || (source.stringValue(arguments.get(1)[0], arguments.get(1)[1]) == null
                        && !IDENTIFIER.matcher(source.code.substring(arguments.get(1)[0], arguments.get(1)[1]).trim())
                                .matches()))) {
            problems.add(new Fault(source.where(match.start()), call
                    + " without a descriptor, which this check cannot follow", "give the JNI descriptor as a literal"));
            return;
        }
        if (descriptorArgument < 0 && descriptor == null) {
            problems.add(new Fault(source.where(match.start()), call + "<" + type
                    + ">, whose descriptor this check cannot tell", "use a JNI primitive type or the Object form"));
            return;
        }
        int[] receiver = receiverBefore(source, match.start());
        add(source, match.start(), call, isField ? Form.FIELD : Form.METHOD, false, null, receiver,
                arguments.get(0), descriptorArgument >= 0 ? arguments.get(descriptorArgument) : null, descriptor,
                expected);
    }

    private void construction(CppSource source, Matcher match, int open) {
        List<int[]> arguments = source.arguments(open);
        if (arguments.isEmpty() || !isCall(source, match.start(), arguments)) {
            return;
        }
        // QJniObject(className[, signature, ...]) constructs; QJniObject(object) only wraps.
        CppSource.Function function = source.functionAt(match.start());
        Expression first = new Expression(source, arguments.get(0)[0], arguments.get(0)[1],
                new Context(function, Map.of(), null, 0));
        if (!isStringExpression(first)) {
            return;
        }
        add(source, match.start(), "QJniObject", Form.CONSTRUCTOR, false, arguments.get(0), null, null,
                arguments.size() > 1 ? arguments.get(1) : null, arguments.size() > 1 ? null : "()V", 'V');
    }

    private void javaMethod(CppSource source, Matcher match, int open) {
        List<int[]> arguments = source.arguments(open);
        if (!isCall(source, match.start(), arguments)) {
            return;
        }
        if (arguments.size() != 4) {
            problems.add(new Fault(source.where(match.start()), "a JavaMethod with " + arguments.size()
                    + " arguments", "JavaMethod(env, object, name, descriptor)"));
            return;
        }
        // The return type follows from the call made with it: JavaMethod(...).callInt() or m.callInt().
        char expected = 0;
        String variable = match.group(1) == null ? null : match.group(1).trim();
        Matcher call;
        if (variable == null) {
            call = Pattern.compile("^\\s*\\.\\s*call(\\w+)\\s*\\(")
                    .matcher(source.code.substring(source.matching(open) + 1));
        } else {
            CppSource.Function function = source.functionAt(match.start());
            int end = function == null ? source.code.length() : function.bodyClose;
            call = Pattern.compile("\\b" + Pattern.quote(variable) + "\\s*\\.\\s*call(\\w+)\\s*\\(")
                    .matcher(source.code.substring(open, end));
        }
        if (call.find()) {
            expected = switch (call.group(1)) {
            case "Void" -> 'V';
            case "Boolean" -> 'Z';
            case "Byte" -> 'B';
            case "Char" -> 'C';
            case "Short" -> 'S';
            case "Int" -> 'I';
            case "Long" -> 'J';
            case "Float" -> 'F';
            case "Double" -> 'D';
            default -> 'L';
            };
        }
        add(source, match.start(), "JavaMethod", Form.METHOD, false, null, arguments.get(1), arguments.get(2),
                arguments.get(3), null, expected);
    }

    private void classLookup(CppSource source, int open) {
        List<int[]> arguments = source.arguments(open);
        if (arguments.size() != 1) {
            return;
        }
        CppSource.Function function = source.functionAt(open);
        Expression argument = new Expression(source, arguments.get(0)[0], arguments.get(0)[1],
                new Context(function, Map.of(), null, 0));
        // A name that is no literal, e.g. from a table of class names, is checked with the
        // table's literals (scanClassLiterals).
        if (isStringExpression(argument)) {
            add(source, open, "findClass", Form.CLASS, false, arguments.get(0), null, null, null, null, (char) 0);
        }
    }

    /** Class names in literals that no call above consumed: classes looked up from a table. */
    private void scanClassLiterals(CppSource source) {
        for (CppSource.Literal literal : source.literals.values()) {
            if (CLASS_NAME.matcher(literal.value()).matches()
                    && !consumedLiterals.get(source).contains(literal.start())) {
                add(source, literal.start(), "class name", Form.CLASS, false,
                        new int[] {literal.start(), literal.end()}, null, null, null, null, (char) 0);
            }
        }
    }

    /**
     * A match is a call, not a declaration of one, when it is in a function and its first
     * argument is no parameter declaration, or outside one with a literal first argument.
     */
    private boolean isCall(CppSource source, int offset, List<int[]> arguments) {
        if (source.functionAt(offset) != null) {
            int[] first = arguments.isEmpty() ? null : arguments.get(0);
            return first == null || !source.code.substring(first[0], first[1]).trim().matches(
                    "(?s)(?:const\\s+)?[\\w:<>]+\\s*[&*]+\\s*\\w+");
        }
        return !arguments.isEmpty() && source.stringValue(arguments.get(0)[0], arguments.get(0)[1]) != null;
    }

    private static String primitiveDescriptor(String type) {
        Character descriptor = type == null ? null : JNI_TYPES.get(type);
        return descriptor == null || descriptor == 'V' ? null : descriptor.toString();
    }

    /** The receiver expression before ".call..." or "->call...", or null for a call on this. */
    private static int[] receiverBefore(CppSource source, int offset) {
        String code = source.code;
        int i = offset - 1;
        while (i >= 0 && Character.isWhitespace(code.charAt(i))) {
            --i;
        }
        int end;
        if (i >= 0 && code.charAt(i) == '.') {
            end = i;
        } else if (i >= 1 && code.charAt(i) == '>' && code.charAt(i - 1) == '-') {
            end = i - 1;
        } else {
            return null;
        }
        i = end - 1;
        while (i >= 0 && Character.isWhitespace(code.charAt(i))) {
            --i;
        }
        if (i >= 0 && code.charAt(i) == ')') {
            int depth = 0;
            for (; i >= 0; --i) {
                if (code.charAt(i) == ')') {
                    ++depth;
                } else if (code.charAt(i) == '(' && --depth == 0) {
                    break;
                }
            }
            --i;
        }
        while (i >= 0 && (Character.isLetterOrDigit(code.charAt(i)) || "_:*".indexOf(code.charAt(i)) >= 0)) {
            --i;
        }
        return new int[] {i + 1, end};
    }

    // Resolution ------------------------------------------------------------------------------

    private void add(CppSource source, int offset, String callForm, Form form, boolean isStatic, int[] classArgument,
            int[] receiver, int[] nameArgument, int[] descriptorArgument, String fixedDescriptor, char expected) {
        resolve(new Call(source, offset, callForm, form, isStatic, classArgument, receiver, nameArgument,
                descriptorArgument, fixedDescriptor, expected),
                new Context(source.functionAt(offset), Map.of(), null, 0));
    }

    private void resolve(Call call, Context context) {
        CppSource source = call.source();
        String callForm = call.callForm();
        Form form = call.form();
        String where = source.where(call.offset());
        try {
            String javaClass;
            if (call.classArgument() != null) {
                javaClass = string(expression(source, call.classArgument(), context));
            } else {
                javaClass = receiverClass(source, call.receiver(), context);
            }
            String name = form == Form.CONSTRUCTOR ? "<init>"
                    : call.nameArgument() == null ? null : string(expression(source, call.nameArgument(), context));
            String descriptor = call.fixedDescriptor() != null || call.descriptorArgument() == null
                    ? call.fixedDescriptor() : string(expression(source, call.descriptorArgument(), context));
            if (javaClass == null || (form != Form.CLASS && (name == null || descriptor == null))) {
                problems.add(new Fault(where + via(context), callForm + " whose "
                        + (javaClass == null ? "Java class" : name == null ? "member name" : "descriptor")
                        + " this check cannot tell", "pass literals, or a wrapper of the object's class"));
                return;
            }
            Level level = level(source, call.offset(), context);
            if (level.range().isEmpty()) {
                return;
            }
            String reason = level.conditions().isEmpty() ? "no level check on the way"
                    : String.join("; ", level.conditions());
            if (level.through() != null) {
                reason += (level.conditions().isEmpty() ? " from " : ", called from ") + level.through();
            }
            sites.add(new Site(where, via(context), javaClass, form, call.isStatic(), name, descriptor,
                    call.expectedReturn(), callForm, level.range(), reason));
        } catch (UnboundParameter unbound) {
            // Checked once for each caller, with the arguments that it passes.
            Context unboundContext = unbound.context;
            CppSource.Function function = unboundContext.function();
            if (context.depth() >= MAXIMUM_HELPER_DEPTH) {
                problems.add(new Fault(where + via(context), callForm + " whose arguments pass through more than "
                        + MAXIMUM_HELPER_DEPTH + " functions", "pass literals closer to the call"));
                return;
            }
            boolean called = false;
            for (Use use : usesOf(function)) {
                if (use.open() < 0) {
                    continue;
                }
                List<int[]> arguments = use.source().arguments(use.open());
                if (!function.accepts(arguments.size())) {
                    continue;
                }
                called = true;
                Context callerContext = new Context(use.function(), Map.of(), null, 0);
                Map<String, Expression> bindings = new LinkedHashMap<>();
                for (int i = 0; i < arguments.size(); ++i) {
                    bindings.put(function.parameters.get(i).name(), new Expression(use.source(),
                            arguments.get(i)[0], arguments.get(i)[1], callerContext));
                }
                Context bound = new Context(function, bindings, callerContext, use.offset());
                resolve(call, replace(context, unboundContext, bound));
            }
            if (!called) {
                problems.add(new Fault(where + via(context), callForm + " with a parameter of "
                        + function.qualifiedName() + ", which nothing here calls", "pass literals"));
            }
        }
    }

    /** context with the context old, wherever it appears in it, replaced by replacement. */
    private static Context replace(Context context, Context old, Context replacement) {
        if (context == null) {
            return null;
        }
        if (context == old) {
            return replacement;
        }
        Map<String, Expression> bindings = new LinkedHashMap<>();
        context.bindings().forEach((name, expression) -> bindings.put(name, new Expression(expression.source(),
                expression.start(), expression.end(), replace(expression.context(), old, replacement))));
        return new Context(context.function(), bindings, replace(context.caller(), old, replacement),
                context.callOffset());
    }

    private static String via(Context context) {
        StringBuilder via = new StringBuilder();
        for (Context c = context; c.caller() != null; c = c.caller()) {
            CppSource.Function caller = c.caller().function();
            via.append(" (arguments from ").append(caller == null ? "?" : caller.source.where(c.callOffset()))
                    .append(')');
        }
        return via.toString();
    }

    private static Expression expression(CppSource source, int[] range, Context context) {
        return new Expression(source, range[0], range[1], context);
    }

    /** The string that an expression gives: a literal, a named constant, or a bound parameter. */
    private String string(Expression expression) throws UnboundParameter {
        String value = expression.source().stringValue(expression.start(), expression.end());
        if (value != null) {
            consume(expression);
            return value;
        }
        String text = expression.text();
        if (!IDENTIFIER.matcher(text).matches()) {
            return null;
        }
        Expression bound = expression.context().bindings().get(text);
        if (bound != null) {
            return string(bound);
        }
        CppSource.Function function = expression.context().function();
        if (function != null && function.parameterIndex(text) >= 0) {
            throw new UnboundParameter(expression.context());
        }
        Matcher constant = Pattern.compile("\\b(?:constexpr|const)\\s+(?:const\\s+)?char\\s*(?:\\*\\s*(?:const\\s+)?"
                + Pattern.quote(text) + "|" + Pattern.quote(text) + "\\s*\\[\\s*\\])\\s*=\\s*").matcher(
                expression.source().code);
        if (constant.find()) {
            int start = constant.end();
            int end = expression.source().code.indexOf(';', start);
            return string(new Expression(expression.source(), start, end, expression.context()));
        }
        return null;
    }

    private boolean isStringExpression(Expression expression) {
        try {
            return string(expression) != null;
        } catch (UnboundParameter unbound) {
            CppSource.Function function = unbound.context.function();
            int index = function.parameterIndex(expression.text());
            return index >= 0 && function.parameters.get(index).rawType().matches(".*char\\s*\\*.*");
        }
    }

    private void consume(Expression expression) {
        for (CppSource.Literal literal : expression.source().literals.subMap(expression.start(), true,
                expression.end(), false).values()) {
            consumedLiterals.get(expression.source()).add(literal.start());
        }
    }

    /** The Java class of a receiver expression: this, a variable, a parameter or QJniObject(variable). */
    private String receiverClass(CppSource source, int[] receiver, Context context) throws UnboundParameter {
        CppSource.Function function = context.function();
        String text = receiver == null ? "this" : source.code.substring(receiver[0], receiver[1]).trim();
        if (text.equals("this") || text.equals("*this") || text.equals("(*this)")) {
            if (function == null || function.classes.isEmpty()) {
                return null;
            }
            return javaClass(function.namespaces, function.classes);
        }
        Matcher wrapped = Pattern.compile("^QJniObject\\s*\\((.*)\\)$", Pattern.DOTALL).matcher(text);
        if (wrapped.matches()) {
            text = wrapped.group(1).trim();
        }
        if (!IDENTIFIER.matcher(text).matches()) {
            return null;
        }
        Expression bound = context.bindings().get(text);
        if (bound != null) {
            return receiverClass(bound.source(), new int[] {bound.start(), bound.end()}, bound.context());
        }
        if (function == null) {
            return null;
        }
        int index = function.parameterIndex(text);
        if (index >= 0) {
            String type = function.parameters.get(index).type();
            // A wrapper parameter tells its class itself; anything else must come from a caller.
            String javaClass = classOfType(function, source, type);
            if (javaClass != null) {
                return javaClass;
            }
            throw new UnboundParameter(context);
        }
        Matcher declaration = Pattern.compile("(?:^|[;{}(,])\\s*(?:const\\s+)?([A-Za-z_][\\w:]*)\\s*[&*]*\\s*\\b"
                + Pattern.quote(text) + "\\s*(?:=|\\(|\\{|;)").matcher(source.code);
        declaration.region(function.bodyOpen, receiver[0]);
        String type = null;
        while (declaration.find()) {
            if (!NOT_A_TYPE.contains(declaration.group(1))) {
                type = declaration.group(1);
            }
        }
        return type == null ? null : classOfType(function, source, type);
    }

    /** The Java class of a C++ type named in function: a JNI object type or a wrapper class. */
    private String classOfType(CppSource.Function function, CppSource source, String type) {
        String plain = type.replaceAll("\\bconst\\b|[&*]", "").trim();
        if (JNI_OBJECT_TYPES.containsKey(plain)) {
            return JNI_OBJECT_TYPES.get(plain);
        }
        String first = plain.split("::")[0];
        if (source.usings.containsKey(first)) {
            plain = source.usings.get(first) + plain.substring(first.length());
        }
        // C++ lookup: nested in the function's classes, then the namespaces from the inside out.
        List<String> scope = new ArrayList<>(function.namespaces);
        List<List<String>> prefixes = new ArrayList<>();
        for (int i = function.classes.size(); i > 0; --i) {
            List<String> prefix = new ArrayList<>(scope);
            prefix.addAll(function.classes.subList(0, i));
            prefixes.add(prefix);
        }
        for (int i = scope.size(); i >= 0; --i) {
            prefixes.add(scope.subList(0, i));
        }
        for (List<String> prefix : prefixes) {
            String candidate = prefix.isEmpty() ? plain : String.join("::", prefix) + "::" + plain;
            if (wrapperClasses.containsKey(candidate)) {
                return wrapperClasses.get(candidate);
            }
        }
        return null;
    }

    /** The Java name of a C++ wrapper class: namespaces are the package, classes the (nested) class. */
    static String javaClass(List<String> namespaces, List<String> classes) {
        List<String> packageParts = new ArrayList<>(namespaces);
        if (!packageParts.isEmpty() && packageParts.get(0).equals(LIBRARY_NAMESPACE)) {
            packageParts.remove(0);
        }
        String className = String.join("$", classes);
        return packageParts.isEmpty() ? className : String.join("/", packageParts) + "/" + className;
    }

    // Levels ------------------------------------------------------------------------------------

    private Level level(CppSource source, int offset, Context context) {
        Statements.Guard guard = context.function() == null ? Statements.Guard.NONE
                : Statements.guardAt(source, context.function().body(), offset);
        Context outermost = context;
        for (Context c = context; c.caller() != null; c = c.caller()) {
            CppSource.Function caller = c.caller().function();
            if (caller != null) {
                guard = guard.and(Statements.guardAt(caller.source, caller.body(), c.callOffset()));
            }
            outermost = c.caller();
        }
        Level base = outermost.function() == null ? entryLevel() : levelOf(outermost.function());
        List<String> conditions = new ArrayList<>(guard.conditions());
        conditions.addAll(base.conditions());
        return new Level(base.range().intersect(guard.range()), conditions, base.through());
    }

    private Level entryLevel() {
        return new Level(new Levels.Range(minimumLevel, Reference.UNBOUNDED), List.of(), null);
    }

    /** The levels that function may run at: the union over its calls. */
    private Level levelOf(CppSource.Function function) {
        Level known = levels.get(function);
        if (known != null) {
            return known;
        }
        if (!levelsInProgress.add(function)) {
            return entryLevel();
        }
        Level result = null;
        for (Use use : usesOf(function)) {
            Level level;
            String where = use.source().where(use.offset());
            if (use.function() == null) {
                level = new Level(entryLevel().range(), List.of(), where);
            } else {
                Statements.Guard guard = Statements.guardAt(use.source(), use.function().body(), use.offset());
                Level callerLevel = levelOf(use.function());
                List<String> conditions = new ArrayList<>(guard.conditions());
                conditions.addAll(callerLevel.conditions());
                level = new Level(callerLevel.range().intersect(guard.range()), conditions, where);
            }
            if (level.range().isEmpty()) {
                continue;
            }
            if (result == null || level.range().low() < result.range().low()) {
                Levels.Range hull = result == null ? level.range() : result.range().hull(level.range());
                result = new Level(hull, level.conditions(), level.through());
            } else {
                result = new Level(result.range().hull(level.range()), result.conditions(), result.through());
            }
        }
        if (result == null) {
            result = entryLevel();
        }
        levelsInProgress.remove(function);
        levels.put(function, result);
        return result;
    }

    /** The calls of function, by its name, in every source; for a constructor, the objects declared too. */
    private List<Use> usesOf(CppSource.Function function) {
        List<Use> uses = new ArrayList<>();
        Pattern call = Pattern.compile("\\b" + Pattern.quote(function.name) + "\\s*\\(");
        Pattern declared = function.isConstructor()
                ? Pattern.compile("\\b" + Pattern.quote(function.name) + "\\s+[A-Za-z_]\\w*\\s*(;|\\{|\\()") : null;
        for (CppSource source : sources) {
            Matcher match = call.matcher(source.code);
            while (match.find()) {
                CppSource.Function user = source.functionAt(match.start());
                if (user == null || user == function || isDefinitionName(source, match.start())
                        || !callsFunction(source, match.start(), function)) {
                    continue;
                }
                uses.add(new Use(source, match.start(), match.end() - 1, user));
            }
            if (declared == null) {
                continue;
            }
            match = declared.matcher(source.code);
            while (match.find()) {
                CppSource.Function user = source.functionAt(match.start());
                boolean withArguments = match.group(1).equals("(");
                if (user == null ? withArguments || !precededByStatementStart(source, match.start())
                        : !precededByStatementStart(source, match.start())) {
                    continue;
                }
                uses.add(new Use(source, match.start(), withArguments ? match.end() - 1 : -1, user));
            }
        }
        return uses;
    }

    private static boolean isDefinitionName(CppSource source, int offset) {
        for (CppSource.Function function : source.functions) {
            if (offset >= function.start && offset < source.code.indexOf('(', function.start)) {
                return true;
            }
        }
        return false;
    }

    /** Whether the name at offset is a call of function, not a declaration or another class's member. */
    private static boolean callsFunction(CppSource source, int offset, CppSource.Function function) {
        String code = source.code;
        int i = offset - 1;
        while (i >= 0 && Character.isWhitespace(code.charAt(i))) {
            --i;
        }
        if (i >= 1 && code.charAt(i) == ':' && code.charAt(i - 1) == ':') {
            int end = i - 1;
            int start = end;
            while (start > 0 && (Character.isLetterOrDigit(code.charAt(start - 1)) || code.charAt(start - 1) == '_')) {
                --start;
            }
            String qualifier = code.substring(start, end);
            if (qualifier.isEmpty() || !Character.isUpperCase(qualifier.charAt(0))) {
                return true;
            }
            List<String> classes = function.classes;
            int size = classes.size();
            return (size > 0 && qualifier.equals(classes.get(size - 1)))
                    || (function.isConstructor() && size > 1 && qualifier.equals(classes.get(size - 2)));
        }
        boolean memberAccess = (i >= 0 && code.charAt(i) == '.') || (i >= 1 && code.charAt(i) == '>'
                && code.charAt(i - 1) == '-');
        if (memberAccess) {
            return !function.classes.isEmpty();
        }
        if (i >= 0 && (Character.isLetterOrDigit(code.charAt(i)) || code.charAt(i) == '_')) {
            // "Type name(" declares; "return name(" calls.
            int start = i;
            while (start > 0 && (Character.isLetterOrDigit(code.charAt(start - 1)) || code.charAt(start - 1) == '_')) {
                --start;
            }
            return NOT_A_TYPE.contains(code.substring(start, i + 1));
        }
        return true;
    }

    /** Whether offset starts a declaration: only qualifiers and specifiers since the last ; { } or label. */
    private static boolean precededByStatementStart(CppSource source, int offset) {
        String before = source.code.substring(Math.max(0, offset - 200), offset)
                .replaceAll("(?:\\w+\\s*::\\s*)+$", "").stripTrailing()
                .replaceAll("(?:\\b(?:const|constexpr|static|inline|thread_local)\\s*)+$", "").stripTrailing();
        return before.isEmpty() || ";{}:".indexOf(before.charAt(before.length() - 1)) >= 0;
    }
}
