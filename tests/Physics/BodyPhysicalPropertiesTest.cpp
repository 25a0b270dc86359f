/*
 * Checks how a body's physical properties accept, refuse, announce, merge and print their values,
 * with a short check of the environment and surface sets at the end. The fixture attaches a
 * journal to a fresh set, so a test can compare the return value of a setter, the value read back
 * and the exact sequence of codes sent. Codes 0 to 7 name single properties, and 8 is the summary
 * that closes a group of changes. Refusals are read from a trace capture, which each test creates
 * before its first call on the set. Tests with several phases clear the journal between them,
 * because its codes otherwise add up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/ObserverTrait.hpp"
#include "Base/Severity.hpp"
#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Tests::TraceCapture;
		using Tensor = BodyPhysicalProperties::InertiaTensor;
		using Vector3 = BodyPhysicalProperties::Vector3;

		// Non-finite inputs matter because a plain range test can miss them: infinity is not below
		// zero, and any comparison with NaN is false.
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};

		/* Keeps the codes a set sends, with the float payload when there is one. */
		class CodeJournal final : public Base::ObserverTrait
		{
			public:

				bool
				onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
				{
					codes.push_back(code);

					// The pointer is null when the payload is not a float, so summary, tensor and
					// centre codes leave no value behind. The two vectors can therefore differ in
					// length: one mass change gives two codes but a single value.
					if ( const auto * value = data.get< float >(); value != nullptr )
					{
						values.push_back(*value);
					}

					return true;
				}

				std::vector< int32_t > codes;
				std::vector< float > values;
		};

		// GoogleTest builds a new fixture for each test, so every test starts from default
		// properties and an empty journal. Observation begins in the constructor, before the test
		// body can call any setter.
		class BodyPropertiesTest : public ::testing::Test
		{
			protected:

				BodyPropertiesTest ()
				{
					m_journal.observe(&m_properties);
				}

				// Keep this order: members are destroyed in reverse, so the journal goes away
				// while the set it observes still exists.
				BodyPhysicalProperties m_properties;
				CodeJournal m_journal;
		};

		TEST_F(BodyPropertiesTest, ADefaultSetHasNoMassAndTheClassDefaults)
		{
			EXPECT_EQ(m_properties.mass(), 0.0F);
			// A zero mass has the inverse 0 rather than the infinity that 1 / 0 would give.
			EXPECT_EQ(m_properties.inverseMass(), 0.0F);
			EXPECT_EQ(m_properties.surface(), 0.0F);
			EXPECT_FLOAT_EQ(m_properties.dragCoefficient(), 0.45F);
			EXPECT_FLOAT_EQ(m_properties.angularDragCoefficient(), 0.1F);
			EXPECT_FLOAT_EQ(m_properties.bounciness(), 0.5F);
			EXPECT_FLOAT_EQ(m_properties.stickiness(), 0.5F);
			// No tensor and no centre are states of their own, held as empty optionals and not as
			// zero values.
			EXPECT_FALSE(m_properties.inertiaTensor().has_value());
			EXPECT_FALSE(m_properties.centerOfMass().has_value());
			EXPECT_EQ(m_properties.classUID(), Base::ObservableTrait::getClassUID("BodyPhysicalProperties"));
			EXPECT_TRUE(m_properties.is(m_properties.classUID()));
		}

		/* ---- The single setters. ---- */

		using Setter = bool (BodyPhysicalProperties::*) (float, bool) noexcept;
		using Getter = float (BodyPhysicalProperties::*) () const noexcept;

		// One row of the setter table. The member pointers let a single test body drive six
		// properties; the code is the one expected before the summary, and the refusal text is
		// read only when the value is not accepted.
		struct SetterCase
		{
			const char * label;
			Setter setter;
			Getter getter;
			int32_t code;
			float value;
			bool accepted;
			const char * refusal;
		};

		// GoogleTest finds this overload through the namespace of its argument and prints the
		// label in failure messages, where it would otherwise dump the raw bytes of the struct.
		void
		PrintTo (const SetterCase & testCase, std::ostream * out)
		{
			*out << testCase.label;
		}

		class BodyPropertiesSetterTest : public BodyPropertiesTest, public ::testing::WithParamInterface< SetterCase >
		{
		};

		TEST_P(BodyPropertiesSetterTest, AValueIsTakenOrRefusedByItsRule)
		{
			const TraceCapture capture;
			const auto & setterCase = GetParam();
			// Read rather than assumed, since the defaults differ: a refused mass must leave 0, a
			// refused drag coefficient 0.45.
			const float before = (m_properties.*setterCase.getter)();

			const bool changed = (m_properties.*setterCase.setter)(setterCase.value, true);

			if ( setterCase.accepted )
			{
				EXPECT_TRUE(changed);
				EXPECT_EQ((m_properties.*setterCase.getter)(), setterCase.value);
				// The order counts as well as the content: the property's own code first, then the
				// summary. An accepted mass of 3.5 gives {0, 8}, with 3.5 as the only float sent.
				EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{setterCase.code, BodyPhysicalProperties::PropertiesChanged}));
				EXPECT_EQ(m_journal.values, (std::vector< float >{setterCase.value}));
				EXPECT_TRUE(capture.entries().empty());

				/* The same value again changes nothing and sends nothing. */
				m_journal.codes.clear();
				EXPECT_FALSE((m_properties.*setterCase.setter)(setterCase.value, true));
				EXPECT_TRUE(m_journal.codes.empty());
			}
			else
			{
				EXPECT_FALSE(changed);
				EXPECT_EQ((m_properties.*setterCase.getter)(), before);
				EXPECT_TRUE(m_journal.codes.empty());
				// Exactly one warning is expected, so a setter that reported the same refusal
				// twice would fail here too.
				EXPECT_EQ(capture.count(Base::Severity::Warning, "BodyPhysicalProperties", setterCase.refusal), 1U);
			}
		}

		// The texts are compared with what the class traces, so a reworded message there has to be
		// reworded here as well.
		constexpr auto MassRefusal{"Mass must be finite and non-negative !"};
		constexpr auto SurfaceRefusal{"Surface must be finite and non-negative !"};
		constexpr auto DragRefusal{"Drag coefficient must be finite and non-negative."};
		constexpr auto AngularRefusal{"Angular drag must be a scalar value [0.0 -> 1.0]."};
		constexpr auto BouncinessRefusal{"Bounciness must be a scalar value [0.0 -> 1.0]."};
		constexpr auto StickinessRefusal{"Stickiness must be a scalar value [0.0 -> 1.0]."};

		// An accepted value must differ from the default, or the setter would return false for no
		// change: stickiness uses 0.25 against 0.5. Both ends of the unit range are taken, while
		// 1.0000001F, which rounds to the first float above 1, is refused. The labels become test
		// names, so they must be unique and hold only letters, digits and underscores.
		INSTANTIATE_TEST_SUITE_P(Setters, BodyPropertiesSetterTest, ::testing::Values(
			SetterCase{"Mass", &BodyPhysicalProperties::setMass, &BodyPhysicalProperties::mass, 0, 3.5F, true, ""},
			SetterCase{"MassNegative", &BodyPhysicalProperties::setMass, &BodyPhysicalProperties::mass, 0, -1.0F, false, MassRefusal},
			SetterCase{"MassInfinite", &BodyPhysicalProperties::setMass, &BodyPhysicalProperties::mass, 0, Infinity, false, MassRefusal},
			SetterCase{"MassNaN", &BodyPhysicalProperties::setMass, &BodyPhysicalProperties::mass, 0, NaN, false, MassRefusal},
			SetterCase{"Surface", &BodyPhysicalProperties::setSurface, &BodyPhysicalProperties::surface, 1, 2.0F, true, ""},
			SetterCase{"SurfaceNegative", &BodyPhysicalProperties::setSurface, &BodyPhysicalProperties::surface, 1, -0.5F, false, SurfaceRefusal},
			SetterCase{"Drag", &BodyPhysicalProperties::setDragCoefficient, &BodyPhysicalProperties::dragCoefficient, 2, 1.2F, true, ""},
			SetterCase{"DragMinusInfinity", &BodyPhysicalProperties::setDragCoefficient, &BodyPhysicalProperties::dragCoefficient, 2, -Infinity, false, DragRefusal},
			SetterCase{"AngularDragOne", &BodyPhysicalProperties::setAngularDragCoefficient, &BodyPhysicalProperties::angularDragCoefficient, 3, 1.0F, true, ""},
			SetterCase{"AngularDragAboveOne", &BodyPhysicalProperties::setAngularDragCoefficient, &BodyPhysicalProperties::angularDragCoefficient, 3, 1.5F, false, AngularRefusal},
			SetterCase{"BouncinessOne", &BodyPhysicalProperties::setBounciness, &BodyPhysicalProperties::bounciness, 4, 1.0F, true, ""},
			SetterCase{"BouncinessZero", &BodyPhysicalProperties::setBounciness, &BodyPhysicalProperties::bounciness, 4, 0.0F, true, ""},
			SetterCase{"BouncinessJustAboveOne", &BodyPhysicalProperties::setBounciness, &BodyPhysicalProperties::bounciness, 4, 1.0000001F, false, BouncinessRefusal},
			SetterCase{"BouncinessNaN", &BodyPhysicalProperties::setBounciness, &BodyPhysicalProperties::bounciness, 4, NaN, false, BouncinessRefusal},
			SetterCase{"Stickiness", &BodyPhysicalProperties::setStickiness, &BodyPhysicalProperties::stickiness, 5, 0.25F, true, ""},
			SetterCase{"StickinessNegative", &BodyPhysicalProperties::setStickiness, &BodyPhysicalProperties::stickiness, 5, -0.01F, false, StickinessRefusal}
		), [] (const ::testing::TestParamInfo< SetterCase > & testCase) { return std::string{testCase.param.label}; });

		// Minus zero compares equal to zero and is not below it, so it passes the sign rule
		// without a warning and then counts as the value already stored.
		TEST_F(BodyPropertiesTest, MinusZeroMassIsNoChangeAndTheInverseFollowsTheMass)
		{
			const TraceCapture capture;

			EXPECT_FALSE(m_properties.setMass(-0.0F));
			EXPECT_FALSE(m_properties.setMass(0.0F));
			EXPECT_TRUE(capture.entries().empty());
			EXPECT_TRUE(m_journal.codes.empty());

			ASSERT_TRUE(m_properties.setMass(4.0F));
			EXPECT_FLOAT_EQ(m_properties.inverseMass(), 0.25F);
			// Going back to zero must also bring the inverse back to 0; a stale 0.25 would
			// describe a body of 4 kg.
			ASSERT_TRUE(m_properties.setMass(0.0F));
			EXPECT_EQ(m_properties.inverseMass(), 0.0F);

			/* Without notification: stored, nothing sent. */
			m_journal.codes.clear();
			ASSERT_TRUE(m_properties.setMass(8.0F, false));
			EXPECT_TRUE(m_journal.codes.empty());
		}

		/* ---- Tensor and centre of mass. ---- */

		[[nodiscard]]
		Tensor
		tensorOf (float diagonal, float offDiagonal)
		{
			// The diagonal sits at positions 0, 4 and 8. As the other six values are equal, the
			// matrix is symmetric and reads the same by rows or by columns.
			return Tensor{{diagonal, offDiagonal, offDiagonal, offDiagonal, diagonal, offDiagonal, offDiagonal, offDiagonal, diagonal}};
		}

		TEST_F(BodyPropertiesTest, ATensorNeedsFiniteValuesAndANonNegativeDiagonal)
		{
			const TraceCapture capture;

			// Only the diagonal has a sign rule: -0.5 beside a diagonal of 0.01 is accepted.
			EXPECT_TRUE(m_properties.setInertiaTensor(tensorOf(0.01F, -0.5F)));
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{6, 8}));

			auto negativeDiagonal = tensorOf(0.01F, 0.0F);
			// One bad element is enough to refuse the whole tensor, here the middle of the
			// diagonal.
			negativeDiagonal(1, 1) = -0.001F;
			EXPECT_FALSE(m_properties.setInertiaTensor(negativeDiagonal));
			EXPECT_EQ(capture.count(Base::Severity::Warning, "BodyPhysicalProperties", "Inertia tensor diagonal values can't be negative !"), 1U);

			auto infinite = tensorOf(0.01F, 0.0F);
			// An off-diagonal element this time, which shows that the finite rule covers more than
			// the diagonal. It has its own message.
			infinite(0, 2) = Infinity;
			EXPECT_FALSE(m_properties.setInertiaTensor(infinite));
			EXPECT_EQ(capture.count(Base::Severity::Warning, "BodyPhysicalProperties", "Inertia tensor values must be finite !"), 1U);

			// Neither refusal may leave a partly written tensor: the one accepted first is still
			// there in full.
			EXPECT_EQ(m_properties.inertiaTensor().value(), tensorOf(0.01F, -0.5F));
		}

		TEST_F(BodyPropertiesTest, TinyDifferencesInTheTensorOrTheCentreAreNoChange)
		{
			ASSERT_TRUE(m_properties.setInertiaTensor(tensorOf(0.01F, 0.002F)));
			ASSERT_TRUE(m_properties.setCenterOfMass({0.01F, 0.02F, 0.03F}));
			// Storing the two starting values has sent codes of its own, which would hide whether
			// the next calls send anything.
			m_journal.codes.clear();

			/* 1e-8 in every value: within the float epsilon. */
			EXPECT_FALSE(m_properties.setInertiaTensor(tensorOf(0.01F + 1e-8F, 0.002F + 1e-8F)));
			EXPECT_FALSE(m_properties.setCenterOfMass({0.01F + 1e-8F, 0.02F + 1e-8F, 0.03F + 1e-8F}));
			// The sums above are different floats from the stored ones, because near 0.01 floats
			// lie about 1e-9 apart. An exact comparison would therefore have announced a change
			// here.
			EXPECT_TRUE(m_journal.codes.empty());

			/* 1e-6: stored. */
			EXPECT_TRUE(m_properties.setInertiaTensor(tensorOf(0.01F + 1e-6F, 0.002F)));
			// A single component moved by 1e-6, above the epsilon of about 1.2e-7, is enough to
			// make the whole vector a change.
			EXPECT_TRUE(m_properties.setCenterOfMass({0.01F + 1e-6F, 0.02F, 0.03F}));
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{6, 8, 7, 8}));
		}

		TEST_F(BodyPropertiesTest, TheCentreOfMassMustBeFiniteAndResetsTellOnlyAChange)
		{
			const TraceCapture capture;

			EXPECT_FALSE(m_properties.setCenterOfMass({0.0F, NaN, 0.0F}));
			EXPECT_EQ(capture.count(Base::Severity::Warning, "BodyPhysicalProperties", "The centre of mass must be finite !"), 1U);
			// The refused centre was not stored, so there is nothing to drop: both resets return
			// false and send nothing.
			EXPECT_FALSE(m_properties.resetCenterOfMass());
			EXPECT_FALSE(m_properties.resetInertiaTensor());
			EXPECT_TRUE(m_journal.codes.empty());

			ASSERT_TRUE(m_properties.setCenterOfMass({1.0F, 0.0F, 0.0F}));
			// A default tensor is still a tensor that has been set, so resetting it later counts
			// as a change.
			ASSERT_TRUE(m_properties.setInertiaTensor(Tensor{}));
			m_journal.codes.clear();
			EXPECT_TRUE(m_properties.resetCenterOfMass());
			EXPECT_TRUE(m_properties.resetInertiaTensor());
			// Each reset closes with its own summary, so two separate calls give two 8s. The bulk
			// form groups its changes under one.
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{7, 8, 6, 8}));
		}

		/* ---- The bulk and configuration forms. ---- */

		TEST_F(BodyPropertiesTest, TheBulkFormSendsEachChangeThenOneSummary)
		{
			const TraceCapture capture;

			/* The mass is refused; the rest goes on. */
			EXPECT_TRUE(m_properties.setProperties(-2.0F, 1.0F, 0.45F, 0.2F, 0.5F, 0.7F));
			// Drag 0.45 and bounciness 0.5 equal the defaults and stay silent, and the refused
			// mass sends nothing. That leaves surface, angular drag and stickiness, then one
			// summary.
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{1, 3, 5, 8}));
			EXPECT_EQ(m_journal.values, (std::vector< float >{1.0F, 0.2F, 0.7F}));
			EXPECT_EQ(capture.count(Base::Severity::Warning, "BodyPhysicalProperties", MassRefusal), 1U);
			EXPECT_EQ(m_properties.mass(), 0.0F);

			/* Nothing changed: nothing sent at all. */
			m_journal.codes.clear();
			// The mass passed is 0, which is what the set still holds after the refusal, so all
			// six values match.
			EXPECT_FALSE(m_properties.setProperties(0.0F, 1.0F, 0.45F, 0.2F, 0.5F, 0.7F));
			EXPECT_TRUE(m_journal.codes.empty());

			/* A tensor is taken; an empty one then drops it. */
			EXPECT_TRUE(m_properties.setProperties(0.0F, 1.0F, 0.45F, 0.2F, 0.5F, 0.7F, Tensor{}));
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{6, 8}));
			m_journal.codes.clear();
			EXPECT_TRUE(m_properties.setProperties(3.0F, 1.0F, 0.45F, 0.2F, 0.5F, 0.7F));
			// Leaving out the tensor argument means having none, not keeping the old one. The drop
			// is sent as code 6, after the mass and before the summary.
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{0, 6, 8}));
			EXPECT_FALSE(m_properties.inertiaTensor().has_value());
		}

		TEST_F(BodyPropertiesTest, TheConfigurationFormSkipsBadKeysAndSetsTheOthers)
		{
			const TraceCapture capture;
			Json::Value data{Json::objectValue};
			// A string where a number is expected. The key is skipped with an error, and the
			// return value still tells that the surface changed.
			data["Mass"] = "heavy";
			data["Surface"] = 2.0;

			EXPECT_TRUE(m_properties.setProperties(data));
			EXPECT_EQ(capture.count(Base::Severity::Error, "BodyPhysicalProperties", "'Mass' key must be a finite floating number !"), 1U);
			EXPECT_EQ(m_properties.surface(), 2.0F);
			EXPECT_EQ(m_journal.codes, (std::vector< int32_t >{1, 8}));

			/* Too large for a float; a refused value goes through its setter's message. */
			m_journal.codes.clear();
			Json::Value large{Json::objectValue};
			// 1e39 is finite as a double but above the largest float, about 3.4e38, so it is
			// refused while the key is read and the mass setter's warning does not come up.
			large["Mass"] = 1e39;
			large["Bounciness"] = 2.0;
			EXPECT_FALSE(m_properties.setProperties(large));
			// The capture spans the whole test, so this count includes the error for the string
			// above.
			EXPECT_EQ(capture.count(Base::Severity::Error, "BodyPhysicalProperties", "'Mass' key must be a finite floating number !"), 2U);
			EXPECT_EQ(capture.count(Base::Severity::Warning, "BodyPhysicalProperties", BouncinessRefusal), 1U);
			EXPECT_TRUE(m_journal.codes.empty());

			// An array is refused as a whole, before any key is looked up.
			EXPECT_FALSE(m_properties.setProperties(Json::Value{Json::arrayValue}));
			EXPECT_EQ(capture.count(Base::Severity::Error, "BodyPhysicalProperties", "The physical properties must be a JSON object !"), 1U);
		}

		/* ---- Merge and text. ---- */

		TEST_F(BodyPropertiesTest, MergingFoldsAnotherBodyIn)
		{
			BodyPhysicalProperties other;
			// Equal masses of 2 and centres one unit apart keep the expected results easy to work
			// out by hand.
			ASSERT_TRUE(m_properties.setProperties(2.0F, 1.0F, 0.4F, 0.2F, 0.0F, 0.1F, Tensor{}));
			ASSERT_TRUE(m_properties.setCenterOfMass({0.0F, 0.0F, 0.0F}));
			ASSERT_TRUE(other.setProperties(2.0F, 3.0F, 0.6F, 0.4F, 1.0F, 0.3F, Tensor{}));
			ASSERT_TRUE(other.setCenterOfMass({1.0F, 0.0F, 0.0F}));
			m_journal.codes.clear();

			m_properties.merge(other);

			// Masses add up, 2 + 2, and the inverse is renewed with them. The centre is weighted
			// by mass: (2 × 0 + 2 × 1) / 4 = 0.5.
			EXPECT_FLOAT_EQ(m_properties.mass(), 4.0F);
			EXPECT_FLOAT_EQ(m_properties.inverseMass(), 0.25F);
			EXPECT_EQ(m_properties.centerOfMass().value(), (Vector3{0.5F, 0.0F, 0.0F}));
			// The larger surface wins, 3 out of 1 and 3, whereas the coefficients meet halfway:
			// drag 0.4 and 0.6 give 0.5, stickiness 0.1 and 0.3 give 0.2.
			EXPECT_FLOAT_EQ(m_properties.surface(), 3.0F);
			EXPECT_FLOAT_EQ(m_properties.dragCoefficient(), 0.5F);
			EXPECT_FLOAT_EQ(m_properties.angularDragCoefficient(), 0.3F);
			EXPECT_FLOAT_EQ(m_properties.bounciness(), 0.5F);
			EXPECT_FLOAT_EQ(m_properties.stickiness(), 0.2F);
			EXPECT_EQ(m_properties.inertiaTensor().value()(0, 0), 2.0F);
			EXPECT_EQ(m_properties.inertiaTensor().value()(0, 1), 0.0F);
			// A merge changes almost every value but tells observers nothing, so code that relies
			// on the codes has to be informed in another way.
			EXPECT_TRUE(m_journal.codes.empty());

			/* A set without a centre takes the other's; massless sets keep their own. */
			BodyPhysicalProperties bare;
			bare.merge(other);
			EXPECT_EQ(bare.centerOfMass().value(), (Vector3{1.0F, 0.0F, 0.0F}));

			BodyPhysicalProperties massless;
			BodyPhysicalProperties masslessOther;
			ASSERT_TRUE(massless.setCenterOfMass({5.0F, 0.0F, 0.0F}));
			ASSERT_TRUE(masslessOther.setCenterOfMass({-5.0F, 0.0F, 0.0F}));
			// With a total mass of 0 a weighted centre would be 0 / 0, hence the rule that the
			// receiving set keeps its own.
			massless.merge(masslessOther);
			EXPECT_EQ(massless.centerOfMass().value(), (Vector3{5.0F, 0.0F, 0.0F}));
		}

		TEST_F(BodyPropertiesTest, TheTextNamesWhatTheShapeGives)
		{
			// The whole text is compared, labels, units and line ends included. The last two lines
			// replace a value by its source while tensor and centre are unset.
			EXPECT_EQ(to_string(m_properties),
				"Body physical properties :\n"
				"Mass : 0 Kg (Inverse: 0)\n"
				"Surface : 0 m²\n"
				"Drag coefficient : 0.45\n"
				"Angular drag coefficient : 0.1\n"
				"Bounciness : 0.5\n"
				"Stickiness : 0.5\n"
				"Inertia tensor : derived from the collision shape\n"
				"Centre of mass : the collision shape's centroid\n");

			ASSERT_TRUE(m_properties.setCenterOfMass({1.0F, 2.0F, 3.0F}));
			const auto text = to_string(m_properties);
			// Once a centre is set the phrase about the centroid must be gone. The numbers are not
			// compared, so their format may change without breaking this test.
			EXPECT_EQ(text.find("the collision shape's centroid"), std::string::npos);
			EXPECT_NE(text.find("Centre of mass : "), std::string::npos);
		}

		TEST(EnvironmentPropertiesTest, TheDefaultsAreASceneOnEarth)
		{
			EnvironmentPhysicalProperties environment;

			EXPECT_FLOAT_EQ(environment.surfaceGravity[1], -9.807F);
			// The gravity of one update is the surface gravity divided by 60: -9.807 / 60 =
			// -0.16345.
			EXPECT_FLOAT_EQ(environment.gravityPerUpdate[1], -0.16345F);
			EXPECT_EQ(environment.audioDistanceModel, Audio::DistanceModel::Exponent);

			// The argument is a positive strength and is stored pointing down Y. Both vectors must
			// follow it: 1.62 / 60 = 0.027.
			environment.setGravity(1.62F);
			EXPECT_FLOAT_EQ(environment.surfaceGravity[1], -1.62F);
			EXPECT_FLOAT_EQ(environment.gravityPerUpdate[1], -0.027F);
			EXPECT_EQ(environment.surfaceGravity[0], 0.0F);

			const auto text = to_string(environment);
			// Searching backwards from position 0 can match only at the start, so this is a prefix
			// test.
			EXPECT_EQ(text.rfind("Environment physical properties :\nSurface gravity : ", 0), 0U);
			EXPECT_NE(text.find("\nAtmospheric density : 1.225 kg/m³\nPlanet radius : 6.371e+06 m\nSpeed of sound : 343.3 m/s²\nAudio doppler factor : 1\nAudio distance model : Exponent\n"), std::string::npos) << text;

			// A value without a name must still print, as an empty name followed by the line end.
			environment.audioDistanceModel = static_cast< Audio::DistanceModel >(6);
			EXPECT_NE(to_string(environment).find("Audio distance model : \n"), std::string::npos);
			EXPECT_EQ(to_string(SurfacePhysicalProperties{}), "Surface physical properties :\nDensity : 1000 ???\n");
		}
	}
}
