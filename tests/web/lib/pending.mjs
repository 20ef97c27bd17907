// Panels whose receiver side has not landed yet: each test of such a panel
// is skipped with this reason. Remove a line once the receiver serves it.
export const PENDING = {
};
