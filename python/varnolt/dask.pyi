"""varnolt-check over a Dask cluster: one run's JSON lines, checked by many workers."""

import os
from typing import Any, Iterator, Literal, Sequence, Union

import pandas

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

GROUPS_PER_THREAD: int

class CheckRun(Iterator[dict[str, Any]]):
    """The outcomes of check_files(), in the one run's order, the summary (or failure) last."""

    summary: dict[str, Any] | None
    failure: dict[str, Any] | None
    exit_status: int | None
    def __iter__(self) -> CheckRun: ...
    def __next__(self) -> dict[str, Any]: ...
    def close(self) -> None:
        """Cancels the groups not yet finished; the iteration ends."""
    def to_dataframe(self) -> pandas.DataFrame:
        """One row per outcome not yet read; nested lists and objects kept as objects."""

def check_files(
    files: _Path | Sequence[_Path],
    client: Any | None = None,
    *,
    instances: _Path = ".",
    variant: Literal["A", "B", "a", "b"] = "B",
    risk: bool = False,
    samples: int = 0,
    seed: int = 1,
    risk_level: float = 0.05,
    jobs: int = 1,
    risk_method: Literal["fw", "accurate"] = "fw",
    groups: int | None = None,
) -> CheckRun:
    """varnolt.check_files() split over a Dask cluster's workers (files on a shared file system)."""
