// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

/** API levels: the ranges that code may run at and that members exist at. */
final class Levels {
    private Levels() {
    }

    /** The levels low to high, both included; high is Reference.UNBOUNDED for "and every later one". */
    record Range(int low, int high) {
        static final Range ALL = new Range(0, Reference.UNBOUNDED);

        Range intersect(Range other) {
            return new Range(Math.max(low, other.low), Math.min(high, other.high));
        }

        /** The smallest range that holds both. */
        Range hull(Range other) {
            return new Range(Math.min(low, other.low), Math.max(high, other.high));
        }

        boolean isEmpty() {
            return low > high;
        }

        boolean isAll() {
            return low == 0 && high == Reference.UNBOUNDED;
        }

        @Override
        public String toString() {
            if (high == Reference.UNBOUNDED) {
                return "API " + low + " and later";
            }
            return low == high ? "API " + low : "API " + low + " to " + high;
        }
    }

    static String describeRange(int since, int until, String origin) {
        String levels = until == Reference.UNBOUNDED ? "from API " + since : "from API " + since + " to " + until;
        return origin.equals("android") ? levels : levels + " (" + origin + ")";
    }
}
