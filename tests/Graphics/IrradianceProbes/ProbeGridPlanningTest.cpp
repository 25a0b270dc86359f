/*
 * Checks the arithmetic behind a camera-following probe grid as plain function calls, with no
 * graphics device involved. Most tests walk a table of named rows, feed each row to a planning
 * function and compare the returned value with figures worked out by hand. The tests share
 * constants and small helpers but no mutable state, so they can run in any order. Only the
 * scrolling test depends on a sequence, because each plan returns the state that the next call
 * takes as input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Base/PortableRandom.hpp"
#include "Graphics/IrradianceProbes/ProbeGridPlanning.hpp"

using namespace Ovl::Graphics::IrradianceProbes;

namespace
{
	// These texts are compared whole with what the correction returns, so any change of wording
	// there has to be repeated here.
	const std::string CountWarningY{"The probe count along Y must be at least 2, clamped."};
	const std::string RaysWarning{"The rays per probe must stay within [8, 512], clamped."};
	const std::string SpacingWarning{"The probe spacing must be positive, reset to the default."};

	// One row: `change` edits a default-constructed settings object, `expect` checks just the
	// fields the row is about, and `warnings` is the complete list that must come back. The
	// lambdas in the table capture nothing, which is what lets them convert to plain function
	// pointers.
	struct SettingsCase
	{
		const char * what;
		void (* change) (StoredProbeSettings &);
		void (* expect) (const StoredProbeSettings &);
		std::vector< std::string > warnings;
	};
}

/* Each stored value out of its accepted range falls back to the default; within it, the corrections clamp and warn. */
TEST(ProbeGridPlanningTest, SettingsAreCorrectedWithTheirWarnings)
{
	// Two outcomes have to be kept apart. A value far out of range silently becomes the default: Y
	// 40 gives 8 and 2000 rays give 128, with no warning. A value that is accepted but unusable is
	// clamped aloud: Y 1 gives 2 and 600 rays give 512. The limits differ per axis, since 64 is
	// kept along X while 40 is refused along Y. Spacing 0.01 is itself rejected, and hysteresis is
	// adjusted without any warning.
	const std::vector< SettingsCase > cases{
		{"defaults", [] (StoredProbeSettings &) {}, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts, (std::array< uint32_t, 3 >{16, 8, 16})); EXPECT_EQ(s.raysPerProbe, 128U); }, {}},
		{"Y 1", [] (StoredProbeSettings & s) { s.probeCounts[1] = 1; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts[1], 2U); }, {CountWarningY}},
		{"Y 40", [] (StoredProbeSettings & s) { s.probeCounts[1] = 40; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts[1], 8U); }, {}},
		{"Y 0", [] (StoredProbeSettings & s) { s.probeCounts[1] = 0; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts[1], 8U); }, {}},
		{"X and Z 1", [] (StoredProbeSettings & s) { s.probeCounts = {1, 8, 1}; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts, (std::array< uint32_t, 3 >{2, 8, 2})); },
			{"The probe count along X must be at least 2, clamped.", "The probe count along Z must be at least 2, clamped."}},
		{"X 64 kept", [] (StoredProbeSettings & s) { s.probeCounts[0] = 64; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts[0], 64U); }, {}},
		{"rays 4", [] (StoredProbeSettings & s) { s.raysPerProbe = 4; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.raysPerProbe, 8U); }, {RaysWarning}},
		{"rays 600", [] (StoredProbeSettings & s) { s.raysPerProbe = 600; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.raysPerProbe, 512U); }, {RaysWarning}},
		{"rays 2000", [] (StoredProbeSettings & s) { s.raysPerProbe = 2000; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.raysPerProbe, 128U); }, {}},
		{"rays 512 kept", [] (StoredProbeSettings & s) { s.raysPerProbe = 512; }, [] (const StoredProbeSettings & s) { EXPECT_EQ(s.raysPerProbe, 512U); }, {}},
		{"spacing 0.005", [] (StoredProbeSettings & s) { s.probeSpacing = 0.005F; }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.probeSpacing, 1.5F); }, {SpacingWarning}},
		{"spacing 0.01", [] (StoredProbeSettings & s) { s.probeSpacing = 0.01F; }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.probeSpacing, 1.5F); }, {SpacingWarning}},
		{"spacing NaN", [] (StoredProbeSettings & s) { s.probeSpacing = std::nanf(""); }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.probeSpacing, 1.5F); }, {SpacingWarning}},
		{"spacing 2 kept", [] (StoredProbeSettings & s) { s.probeSpacing = 2.0F; }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.probeSpacing, 2.0F); }, {}},
		{"hysteresis 1", [] (StoredProbeSettings & s) { s.hysteresis = 1.0F; }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.hysteresis, 0.999F); }, {}},
		{"hysteresis -0.5", [] (StoredProbeSettings & s) { s.hysteresis = -0.5F; }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.hysteresis, 0.0F); }, {}},
		{"hysteresis NaN", [] (StoredProbeSettings & s) { s.hysteresis = std::nanf(""); }, [] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.hysteresis, 0.97F); }, {}},
		{"fractions", [] (StoredProbeSettings & s) { s.cameraHeightFraction = 1.5F; s.bounceFeedback = -1.0F; },
			[] (const StoredProbeSettings & s) { EXPECT_FLOAT_EQ(s.cameraHeightFraction, 1.0F); EXPECT_FLOAT_EQ(s.bounceFeedback, 0.0F); }, {}},
		/* The warnings come in check order: counts, rays, spacing. */
		{"all at once", [] (StoredProbeSettings & s) { s.probeCounts[1] = 1; s.raysPerProbe = 4; s.probeSpacing = -1.0F; },
			[] (const StoredProbeSettings & s) { EXPECT_EQ(s.probeCounts[1], 2U); }, {CountWarningY, RaysWarning, SpacingWarning}}
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.what);

		StoredProbeSettings stored;
		entry.change(stored);

		const auto corrected = correctProbeSettings(stored);
		entry.expect(corrected.values);
		// Whole vectors are compared, so an extra, missing or reordered warning fails, and an
		// empty list demands silence.
		EXPECT_EQ(corrected.warnings, entry.warnings);
	}
}

namespace
{
	// Scroll offsets wrap at these counts, which is why one step back from offset 0 expects 15
	// along X or Z but 7 along Y.
	constexpr std::array< uint32_t, 3 > DefaultCounts{16, 8, 16};

	struct ScrollStep
	{
		std::array< int32_t, 3 > cell;
		std::array< int32_t, 3 > scroll;
		// Per axis, the stored plane to be refilled, or -1 for none. Going forwards it is the
		// offset before the step (scroll 1 to 2 resets plane 1); going backwards it is the offset
		// after it (scroll 0 to 15 resets plane 15). When `resetAll` is set, the rows expect -1 on
		// every axis.
		std::array< int32_t, 3 > resetPlanes;
		bool resetAll;
	};

	struct ScrollCase
	{
		const char * what;
		std::vector< ScrollStep > steps;
	};
}

/* The grid follows the camera: one cell scrolls and resets the plane that entered, a longer jump resets everything. */
TEST(ProbeGridPlanningTest, ScrollFollowsTheCameraCellByCell)
{
	// In the two-cell jump, X goes from 4 to 6 while Z moves by just one, yet the scroll returns
	// to zero on all three axes. The following single step then counts from that new zero and
	// gives scroll 1 with plane 0 reset.
	const std::vector< ScrollCase > cases{
		{"first frame resets all", {{{3, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true}}},
		{"3 to 4 then back", {
			{{3, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true},
			{{4, 0, 0}, {1, 0, 0}, {0, -1, -1}, false},
			{{3, 0, 0}, {0, 0, 0}, {0, -1, -1}, false}}},
		{"still camera resets nothing", {
			{{3, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true},
			{{3, 0, 0}, {0, 0, 0}, {-1, -1, -1}, false}}},
		{"backwards wraps the scroll", {
			{{0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true},
			{{0, 0, -1}, {0, 0, 15}, {-1, -1, 15}, false},
			{{0, -1, -1}, {0, 7, 15}, {-1, 7, -1}, false}}},
		{"forwards wraps after a full turn", {
			{{0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true},
			{{0, 1, 0}, {0, 1, 0}, {-1, 0, -1}, false},
			{{0, 2, 0}, {0, 2, 0}, {-1, 1, -1}, false}}},
		{"a two-cell jump resets everything", {
			{{3, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true},
			{{4, 0, 1}, {1, 0, 1}, {0, -1, 0}, false},
			{{6, 0, 2}, {0, 0, 0}, {-1, -1, -1}, true},
			{{7, 0, 2}, {1, 0, 0}, {0, -1, -1}, false}}},
		{"a diagonal step scrolls every axis", {
			{{0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, true},
			{{1, -1, 1}, {1, 7, 1}, {0, 7, 0}, false}}}
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.what);

		// Each case starts from a fresh state, so its first step is always a full reset, whatever
		// the camera cell.
		ProbeGridState state;

		for ( size_t step = 0; step < entry.steps.size(); ++step )
		{
			SCOPED_TRACE(step);

			const auto & expected = entry.steps[step];
			const auto plan = planProbeScroll(state, expected.cell, DefaultCounts);

			EXPECT_EQ(plan.state.scroll, expected.scroll);
			EXPECT_EQ(plan.resetPlanes, expected.resetPlanes);
			EXPECT_EQ(plan.resetAll, expected.resetAll);
			EXPECT_EQ(plan.state.previousCell, expected.cell);
			EXPECT_TRUE(plan.state.initialised);

			// Feeding the plan back makes the next step relative to this one; without it every
			// step would look like a first frame and reset everything.
			state = plan.state;
		}
	}
}

/* The camera's cell floors negative positions, and the grid's lowest plane lies floor((Y - 1) × fraction) cells below it. */
TEST(ProbeGridPlanningTest, GridOriginSurroundsTheCameraCell)
{
	// Worked by division: -0.1 / 1.5 floors to -1 where truncation would give 0, 1.5 / 1.5 is
	// exactly 1, and 4.4 / 1.5 = 2.93 floors to 2.
	EXPECT_EQ(cameraCell({-0.1F, 1.5F, 4.4F}, 1.5F), (std::array< int32_t, 3 >{-1, 1, 2}));

	// X and Z step back half their count, 16 / 2 = 8 cells. Y steps back floor(7 × 0.35) =
	// floor(2.45) = 2 cells, giving an origin of (-7.5, 4.5, -15).
	const auto origin = gridOrigin({3, 5, -2}, DefaultCounts, 1.5F, 0.35F);
	EXPECT_FLOAT_EQ(origin[0], 1.5F * (3 - 8));
	EXPECT_FLOAT_EQ(origin[1], 1.5F * (5 - 2));
	EXPECT_FLOAT_EQ(origin[2], 1.5F * (-2 - 8));

	/* Odd counts halve as integers; a fraction of 1 puts the camera on the top plane. */
	const auto odd = gridOrigin({0, 0, 0}, {5, 3, 7}, 1.0F, 1.0F);
	// 5 / 2 gives 2 and 7 / 2 gives 3, while Y drops (3 - 1) × 1 = 2 cells.
	EXPECT_FLOAT_EQ(odd[0], -2.0F);
	EXPECT_FLOAT_EQ(odd[1], -2.0F);
	EXPECT_FLOAT_EQ(odd[2], -3.0F);
}

namespace
{
	float
	dot (const std::array< float, 3 > & a, const std::array< float, 3 > & b)
	{
		return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
	}
}

/* The rotation drawn from the volume's generator is a proper rotation, and its third column spreads over the sphere. */
TEST(ProbeGridPlanningTest, RandomRotationIsUniformAndProper)
{
	// The fixed seed makes every run draw the same sequence, so the statistical check below cannot
	// fail by chance from one run to the next.
	std::mt19937 engine{0x9E3779B9U};
	std::array< double, 3 > mean{0.0, 0.0, 0.0};
	constexpr int Draws{100000};

	for ( int draw = 0; draw < Draws; ++draw )
	{
		// The draws are separate statements because C++ leaves the evaluation order of function
		// arguments unspecified; drawing inside the call could swap the three values between
		// compilers.
		const auto u1 = Ovl::Base::PortableRandom::uniformReal(engine, 0.0F, 1.0F);
		const auto u2 = Ovl::Base::PortableRandom::uniformReal(engine, 0.0F, 1.0F);
		const auto u3 = Ovl::Base::PortableRandom::uniformReal(engine, 0.0F, 1.0F);
		const auto r = randomRayRotation(u1, u2, u3);

		if ( draw < 1000 )
		{
			for ( size_t i = 0; i < 3; ++i )
			{
				for ( size_t j = 0; j < 3; ++j )
				{
					// Columns dotted with each other must give the identity matrix: unit length on
					// the diagonal, right angles elsewhere.
					ASSERT_NEAR(dot(r[i], r[j]), i == j ? 1.0F : 0.0F, 1e-5F) << draw;
				}
			}

			// The first two columns crossed and dotted with the third give the determinant.
			// Orthonormal columns alone would also allow -1, a mirror image, so +1 is required.
			const std::array< float, 3 > cross{r[0][1] * r[1][2] - r[0][2] * r[1][1], r[0][2] * r[1][0] - r[0][0] * r[1][2], r[0][0] * r[1][1] - r[0][1] * r[1][0]};
			ASSERT_NEAR(dot(cross, r[2]), 1.0F, 1e-5F) << draw;
		}

		/* R · ez is the third column. */
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			mean[axis] += r[2][axis];
		}
	}

	for ( const auto component : mean )
	{
		// For uniform directions each component has a standard deviation of about 0.577, so the
		// mean of 100,000 draws strays by about 0.0018; the tolerance is over five times that.
		EXPECT_NEAR(component / Draws, 0.0, 0.01);
	}
}

namespace
{
	struct DispatchCase
	{
		const char * what;
		std::array< uint32_t, 3 > counts;
		uint32_t rays;
		uint32_t maxX;
		uint32_t maxY;
		bool accepted;
	};
}

/* Past the device's limit along x the dispatches spread over y; every group the shaders need exists and at most one row is partial. */
TEST(ProbeGridPlanningTest, DispatchesSplitOverYWithinTheLimits)
{
	// The defaults need 2048 × 128 / 64 = 4096 trace groups, which fit in one row at 65535 but not
	// at 1000. The largest grid needs 1,048,576, far beyond the 1024 × 64 = 65,536 that the last
	// row's limits allow.
	const std::vector< DispatchCase > cases{
		{"defaults", {16, 8, 16}, 128, 65535, 65535, true},
		{"largest grid, most rays", {64, 32, 64}, 512, 65535, 65535, true},
		{"short rows force a split", {16, 8, 16}, 128, 1000, 65535, true},
		{"smallest grid", {2, 2, 2}, 8, 65535, 65535, true},
		{"a device with tiny limits refuses", {64, 32, 64}, 512, 1024, 64, false}
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.what);

		std::string refusal;
		const auto plan = planProbeDispatches(entry.counts, entry.rays, entry.maxX, entry.maxY, &refusal);
		// This must be fatal: an accepted row that returned no plan would otherwise go on to the
		// refusal check.
		ASSERT_EQ(plan.has_value(), entry.accepted);

		if ( !plan )
		{
			EXPECT_NE(refusal.find("work groups"), std::string::npos) << refusal;

			continue;
		}

		const auto probes = static_cast< uint64_t >(entry.counts[0]) * entry.counts[1] * entry.counts[2];
		// Rounded up, so a last group with fewer than 64 rays still counts.
		const auto traceGroups = (probes * entry.rays + 63) / 64;

		for ( const auto & [dispatch, needed] : {std::pair{plan->trace, traceGroups}, std::pair{plan->perProbe, probes}} )
		{
			EXPECT_LE(dispatch.groupsX, entry.maxX);
			EXPECT_LE(dispatch.groupsY, entry.maxY);
			const auto total = static_cast< uint64_t >(dispatch.groupsX) * dispatch.groupsY;
			EXPECT_GE(total, needed);
			// The surplus stays under one row, so no row is entirely idle. If the total fell
			// short, the unsigned difference would wrap to a huge number and fail here too.
			EXPECT_LT(total - needed, dispatch.groupsX);
		}
	}

	/* The 64 × 32 × 64 grid needs 131,072 blend groups: two rows of 65535 and the rest. */
	const auto large = planProbeDispatches({64, 32, 64}, 512, 65535, 65535);
	ASSERT_TRUE(large.has_value());
	// Two full rows cover 131,070 groups, so the last 2 force a third row.
	EXPECT_EQ(large->perProbe.groupsX, 65535U);
	EXPECT_EQ(large->perProbe.groupsY, 3U);
	// Zero groups yield no dispatch at all rather than an empty one.
	EXPECT_EQ(splitDispatch(0, 65535, 65535), std::nullopt);
}

TEST(ProbeGridPlanningTest, TheEyeIsTheTranslationOfTheInverseViewOrTheViewsOwnWhenSingular)
{
	/* A camera at t turned by a about y: the view holds R^T and -R^T t (column-major). */
	const auto viewOf = [] (float angle, const std::array< float, 3 > & t, float scale) {
		// The scale multiplies the whole rotation block, including the middle diagonal entry, and
		// the translation is computed from that scaled block. The true inverse therefore returns t
		// unchanged at any scale, whereas merely transposing the block would return t times the
		// scale squared: at 0.5, an eye at 10 would come out as 2.5.
		const float c = std::cos(angle) * scale;
		const float s = std::sin(angle) * scale;
		/* R = [[c, 0, s], [0, 1, 0], [-s, 0, c]] (scaled); the view's rotation block is its transpose. */
		std::array< float, 16 > view{c, 0.0F, s, 0.0F, 0.0F, scale, 0.0F, 0.0F, -s, 0.0F, c, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F};
		// In column-major storage a row's entries lie four apart, so row 0 is elements 0, 4 and 8,
		// and the translation fills 12 to 14.
		view[12] = -(view[0] * t[0] + view[4] * t[1] + view[8] * t[2]);
		view[13] = -(view[1] * t[0] + view[5] * t[1] + view[9] * t[2]);
		view[14] = -(view[2] * t[0] + view[6] * t[1] + view[10] * t[2]);

		return view;
	};

	struct Case
	{
		const char * name;
		float angle;
		std::array< float, 3 > eye;
		float scale;
	};

	const std::array< Case, 3 > cases{{
		{"identity turn", 0.0F, {3.0F, -4.0F, 5.0F}, 1.0F},
		{"turned", 0.7F, {-120.0F, 8.5F, 42.0F}, 1.0F},
		{"uniformly scaled", 2.1F, {10.0F, 20.0F, -30.0F}, 0.5F}
	}};

	for ( const auto & [name, angle, eye, scale] : cases )
	{
		SCOPED_TRACE(name);
		const auto position = eyePositionFromView(viewOf(angle, eye, scale));

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// The tolerance grows with the coordinate, 0.12 for -120, and never drops below 0.001.
			EXPECT_NEAR(position[axis], eye[axis], 1e-3F * std::max(1.0F, std::abs(eye[axis]))) << "axis " << axis;
		}
	}

	/* A collapsed rotation block cannot be inverted: the view's own translation stands. */
	const std::array< float, 16 > singular{0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 7.0F, 8.0F, 9.0F, 1.0F};
	// Exact equality is intended, as the fallback returns the stored translation without negating
	// it or doing any arithmetic.
	EXPECT_EQ(eyePositionFromView(singular), (std::array< float, 3 >{7.0F, 8.0F, 9.0F}));
}
