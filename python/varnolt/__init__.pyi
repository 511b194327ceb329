"""Varnolt in memory: operating-room schedules evaluated as varnolt-check does."""

import os
from typing import Any, Iterator, Literal, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str
CAPACITY: int

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Schedule = Sequence[Sequence[int]]
_Variant = Literal["A", "B", "a", "b"]

class Error(RuntimeError):
    """A failure that ends the checker's run, with the checker's message."""

class Instance:
    """An instance: its OR count and its surgery lines."""

    def __init__(
        self,
        ors: int,
        numbers: Sequence[int] | npt.ArrayLike,
        p1: Sequence[float] | npt.ArrayLike,
        p2: Sequence[float] | npt.ArrayLike,
        p3: Sequence[float] | npt.ArrayLike,
        name: str = "instance",
    ) -> None: ...
    @staticmethod
    def read(path: _Path) -> Instance:
        """Reads an instance file with the checker's reading rules."""
    @property
    def name(self) -> str: ...
    @property
    def ors(self) -> int: ...
    @property
    def numbers(self) -> npt.NDArray[np.int32]: ...
    @property
    def p1(self) -> npt.NDArray[np.float64]: ...
    @property
    def p2(self) -> npt.NDArray[np.float64]: ...
    @property
    def p3(self) -> npt.NDArray[np.float64]: ...
    @property
    def expected_durations(self) -> npt.NDArray[np.float64]: ...
    def __len__(self) -> int: ...

class OROutcome:
    """One OR of an evaluated line."""

    @property
    def or_(self) -> int: ...
    @property
    def surgeries(self) -> list[int]: ...
    @property
    def planned_time(self) -> float: ...
    @property
    def overtime(self) -> float: ...
    @property
    def idle_time(self) -> float: ...
    def to_dict(self) -> dict[str, Any]: ...

class Outcome:
    """What varnolt-check's JSON lines say of one evaluated line."""

    @property
    def kind(self) -> Literal["result", "invalid", "duplicate"]: ...
    @property
    def variant(self) -> Literal["A", "B"] | None: ...
    @property
    def overtime(self) -> float | None: ...
    @property
    def idle_time(self) -> float | None: ...
    @property
    def scheduled(self) -> int | None: ...
    @property
    def cancelled(self) -> int | None: ...
    @property
    def planned_time(self) -> float | None: ...
    @property
    def cancelled_time(self) -> float | None: ...
    @property
    def ors(self) -> list[OROutcome]: ...
    @property
    def cancelled_surgeries(self) -> list[int] | None: ...
    @property
    def unknown_surgeries(self) -> list[int] | None: ...
    @property
    def reason(self) -> Literal["overtime", "cancelled"] | None: ...
    @property
    def over_capacity(self) -> list[int] | None: ...
    @property
    def surgeries(self) -> list[dict[str, Any]] | None: ...
    @property
    def log(self) -> list[str]: ...
    @property
    def unreadable(self) -> list[dict[str, Any]]: ...
    @property
    def instance(self) -> str: ...
    @property
    def file(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...

def evaluate(instance: Instance, schedule: _Schedule, variant: _Variant = "B", file: str = "") -> Outcome:
    """Evaluates one schedule as varnolt-check evaluates the line it stands for."""

def evaluate_many(
    instance: Instance, where: npt.ArrayLike | Sequence[_Schedule], variant: _Variant = "B"
) -> dict[str, npt.NDArray[Any]]:
    """Evaluates a population: where[k, j] is the OR of surgery j in candidate k, -1 cancelled."""

def risk(
    instance: Instance,
    schedule: _Schedule,
    samples: int = 0,
    seed: int = 1,
    risk_level: float = 0.05,
    file: str = "",
    line: int = 1,
    method: Literal["fw", "accurate"] = "fw",
) -> dict[str, Any]:
    """The overtime risk figures of varnolt-check --risk for the line."""

def risk_many(
    instance: Instance, where: npt.ArrayLike | Sequence[_Schedule], risk_level: float = 0.05
) -> dict[str, npt.NDArray[Any]]:
    """The analytic risk figures of a population."""

def check_files(
    files: _Path | Sequence[_Path],
    instances: _Path = ".",
    variant: _Variant = "B",
    risk: bool = False,
    samples: int = 0,
    seed: int = 1,
    risk_level: float = 0.05,
    jobs: int = 1,
    risk_method: Literal["fw", "accurate"] = "fw",
) -> Iterator[dict[str, Any]]:
    """varnolt-check --format jsonl over the files, its lines as dicts."""
