/*
 * Sends cloud commands as text through the console adapter, then checks both the reply and the
 * look held by the cloud itself. The fixture builds a scene with one cloud and one component of
 * another type and registers the adapter; run() returns success, messages, output kinds and state,
 * while stateOf() gives the JSON of a query. Refusals are tested in two groups: bad look values,
 * which must be told without consulting the scene, and bad addresses, which need one.
 * m_activeScene switches between the scene and none within a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Component/CloudVolumeConsoleAdapter.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;

		/*
		 * The adapter reaching the scene "Weather" (Testing::ConsoleAdapterFixture). The node "Sky" holds the cloud
		 * "Cumulus" (half extents 300, 100, 500), the node "Lamp" a component of another type.
		 */
		class CloudVolumeConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				// The base fixture takes the scene name, the adapter's name and a pointer to the
				// factory function; the adapter is registered later, at the end of SetUp().
				CloudVolumeConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Weather", "CloudVolume", &makeCloudVolumeConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					const auto sky = m_scene.root()->createChild("Sky");
					ASSERT_NE(sky, nullptr);
					// The cloud has no shape resource (nullptr): its look and half extents can be
					// set, read and published without one.
					m_cloud = std::make_shared< CloudVolume >("Cumulus", *sky, nullptr, CloudVolume::Vector3{300.0F, 100.0F, 500.0F});
					ASSERT_TRUE(sky->linkComponent(m_cloud));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					// The double reports "PointLight" as its type, so 'Bulb' is found by name but
					// fails the type check.
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				std::shared_ptr< CloudVolume > m_cloud;
		};

		/* What MCP clients are told: getState reads, setLook is idempotent and takes eight optional values. */
		TEST_F(CloudVolumeConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
		{
			using enum Console::CommandHint;
			Testing::expectDeclaredCommands(*m_adapter, "CloudVolume", "the cloud", "CloudVolume", {
				{"getState", ReadOnly, {"entity", "component"}},
				{"setLook", Idempotent, {"entity", "component", "opticalThickness?", "erosion?", "detailFrequency?", "boilingSpeed?", "skyTint?", "albedoRed?", "albedoGreen?", "albedoBlue?"}}});
		}

		TEST_F(CloudVolumeConsoleAdapterTest, TheStateShowsTheBoxAndTheLook)
		{
			// 12.5, 0.25, 0.5 and 0.75 are exact in binary, so the state can be compared with
			// plain literals. The fields left alone show their defaults.
			CloudVolume::Look look;
			look.opticalThickness = 12.5F;
			look.scatteringAlbedo = {0.25F, 0.5F, 0.75F, 0.5F};
			m_cloud->setLook(look);

			const auto state = this->stateOf("getState(Sky, Cumulus)");

			EXPECT_EQ(state["name"].asString(), "Cumulus");
			EXPECT_EQ(state["entity"].asString(), "Sky");
			EXPECT_EQ(state["type"].asString(), "CloudVolume");
			ASSERT_EQ(state["halfExtents"].size(), 3U);
			EXPECT_DOUBLE_EQ(state["halfExtents"][0].asDouble(), 300.0);
			EXPECT_DOUBLE_EQ(state["halfExtents"][1].asDouble(), 100.0);
			EXPECT_DOUBLE_EQ(state["halfExtents"][2].asDouble(), 500.0);

			const auto & shown = state["look"];
			EXPECT_DOUBLE_EQ(shown["opticalThickness"].asDouble(), 12.5);
			// 0.55F widened to double is not 0.55, so the expected value goes through the same
			// rounding helper as the state; 4.0 and 0.0 are exact and need none.
			EXPECT_DOUBLE_EQ(shown["erosion"].asDouble(), Testing::stateRounded(static_cast< double >(0.55F)));
			EXPECT_DOUBLE_EQ(shown["detailFrequency"].asDouble(), 4.0);
			EXPECT_DOUBLE_EQ(shown["boilingSpeed"].asDouble(), Testing::stateRounded(static_cast< double >(0.04F)));
			EXPECT_DOUBLE_EQ(shown["skyTint"].asDouble(), 0.0);
			/* The colour's alpha is not shown. */
			ASSERT_EQ(shown["scatteringAlbedo"].size(), 3U);
			EXPECT_DOUBLE_EQ(shown["scatteringAlbedo"][0].asDouble(), 0.25);
			EXPECT_DOUBLE_EQ(shown["scatteringAlbedo"][1].asDouble(), 0.5);
			EXPECT_DOUBLE_EQ(shown["scatteringAlbedo"][2].asDouble(), 0.75);
		}

		/* The given values replace theirs, the others are kept; a given albedo comes whole with an alpha of 1. */
		TEST_F(CloudVolumeConsoleAdapterTest, SetLookChangesWhatIsGivenAndKeepsTheRest)
		{
			// A sky tint and an alpha away from their defaults (0 and 1) reveal a command that
			// would rebuild the look from defaults instead of from the current one.
			CloudVolume::Look start;
			start.skyTint = 0.25F;
			start.scatteringAlbedo = {0.9F, 0.9F, 0.9F, 0.5F};
			m_cloud->setLook(start);

			// Only the first optional value is given: 8 goes to opticalThickness, the seven others
			// are absent.
			auto reply = this->run("setLook(Sky, Cumulus, 8)");
			EXPECT_TRUE(reply.success);
			// A successful change answers twice, in this order: the sentence checked through
			// messages[0], then the JSON state.
			EXPECT_EQ(reply.kinds, (std::vector< OutputKind >{OutputKind::Text, OutputKind::Json}));
			ASSERT_FALSE(reply.messages.empty());
			EXPECT_EQ(reply.messages[0], "Cloud 'Cumulus' look changed.");
			EXPECT_DOUBLE_EQ(reply.state["look"]["opticalThickness"].asDouble(), 8.0);

			auto expected = start;
			expected.opticalThickness = 8.0F;
			EXPECT_EQ(m_cloud->look(), expected) << "the albedo's alpha kept too";

			/* Negative zero passes the lower bounds of 0; integers are taken as floats. */
			reply = this->run("setLook(Sky, Cumulus, -0.0, 1, 2.5, 0, 1, 0.5, 0.75, 1)");
			EXPECT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			// Values in argument order: thickness, erosion, detail frequency, boiling speed, sky
			// tint, albedo. Erosion, sky tint and blue sit on their upper bound of 1, which is
			// accepted. The alpha goes from 0.5 to 1 because the command gives a whole colour.
			expected = {-0.0F, 1.0F, 2.5F, 0.0F, 1.0F, {0.5F, 0.75F, 1.0F, 1.0F}};
			EXPECT_EQ(m_cloud->look(), expected);
			EXPECT_EQ(m_cloud->look().scatteringAlbedo.alpha(), 1.0F);
			EXPECT_DOUBLE_EQ(reply.state["look"]["skyTint"].asDouble(), 1.0);
			EXPECT_DOUBLE_EQ(reply.state["look"]["erosion"].asDouble(), 1.0);
			EXPECT_DOUBLE_EQ(reply.state["look"]["scatteringAlbedo"][1].asDouble(), 0.75);

			/* The look is drawn from the next publication. */
			m_cloud->publishStateForRendering(2);
			EXPECT_EQ(m_cloud->lookForRendering(2), expected);
		}

		/* The five refusals in their order of precedence, told before the scene is touched, the cloud left as it was. */
		TEST_F(CloudVolumeConsoleAdapterTest, BadLooksAreRefusedInOrderBeforeTheSceneIsTouched)
		{
			// The arguments are the text between the parentheses of setLook(); the error is the
			// whole expected reply.
			struct Case
			{
				const char * arguments;
				const char * error;
			};

			// The five texts stand in their order of precedence: when several apply, the earliest
			// one is told.
			constexpr auto None{"Give at least one parameter to change."};
			constexpr auto Colour{"The scattering albedo is a colour: give albedoRed, albedoGreen and albedoBlue together."};
			constexpr auto Range{"Out of range: opticalThickness and boilingSpeed must be 0 or more, erosion and skyTint within [0, 1]."};
			constexpr auto Detail{"The detail frequency must be a finite number, more than 0."};
			constexpr auto Albedo{"Each scattering albedo component must lie within [0, 1]."};

			// Rows with two faults pin the order. Erosion 2 with only red and green gives the
			// colour error; adding blue leaves the range error. "Nowhere, Nothing" names no
			// entity, yet the look error is expected, so the address must not be resolved first.
			const std::vector< Case > cases{
				{"Sky, Cumulus", None},
				{"Nowhere, Nothing", None},
				/* Two albedo components: the colour error, even beside an erosion out of range. */
				{"Sky, Cumulus, 1, 2, 4, 0, 0, 0.5, 0.5", Colour},
				{"Sky, Cumulus, 1, 0.5, 4, 0, 0, 0.5", Colour},
				{"Sky, Cumulus, 1, 2, 4, 0, 0, 0.5, 0.5, 0.5", Range},
				{"Sky, Cumulus, -1", Range},
				{"Sky, Cumulus, 1, -0.1", Range},
				{"Sky, Cumulus, 1, 0.5, 4, -0.5", Range},
				{"Sky, Cumulus, 1, 0.5, 4, 0, 1.5", Range},
				/* The detail frequency before the albedo; negative zero is not above 0. */
				{"Sky, Cumulus, 1, 0.5, 0, 0, 0, 2, 0.5, 0.5", Detail},
				{"Sky, Cumulus, 1, 0.5, -0.0", Detail},
				{"Sky, Cumulus, 1, 0.5, 4, 0, 0, 0.5, 1.5, 0.5", Albedo},
				{"Sky, Cumulus, 1, 0.5, 4, 0, 0, -0.5, 0.5, 0.5", Albedo},
				{"Nowhere, Nothing, 1, 0.5, 4, 0, 0, 0.5, 0.5, 2", Albedo},
			};

			const auto before = m_cloud->look();

			// The cast gives both list elements the type Scene *, without which the type of the
			// braced list cannot be deduced. In the second pass there is no scene, and the 14 rows
			// must still give the same errors rather than "No active scene !".
			for ( auto * active : {&m_scene, static_cast< Scene * >(nullptr)} )
			{
				m_activeScene = active;

				for ( const auto & [arguments, error] : cases )
				{
					const auto reply = this->run(std::string{"setLook("} + arguments + ")");

					EXPECT_FALSE(reply.success) << arguments;
					// Comparing the whole vector also checks that one message is told and no
					// second refusal follows it.
					EXPECT_EQ(reply.messages, std::vector< std::string >{error}) << arguments;
				}
			}

			EXPECT_EQ(m_cloud->look(), before);
		}

		/* The framework's errors: no scene, an unknown address, a component of another type. */
		TEST_F(CloudVolumeConsoleAdapterTest, CommandsOnNoSceneOrAnotherComponentChangeNothing)
		{
			struct Case
			{
				const char * command;
				bool active;
				const char * error;
			};

			// The rows fail one stage later each time: no scene, unknown entity, unknown
			// component, wrong type. The thickness of 5 is valid, so setLook() passes its value
			// checks and reaches the address.
			const std::vector< Case > cases{
				{"setLook(Sky, Cumulus, 5)", false, "No active scene !"},
				{"getState(Sky, Cumulus)", false, "No active scene !"},
				{"setLook(Attic, Cumulus, 5)", true, "No entity at 'Attic' in the scene 'Weather' (SceneManager listEntities() gives every entity's address)."},
				{"setLook(Sky, Stratus, 5)", true, "'Sky' has no component named 'Stratus' (SceneManager listEntityComponents(entity) lists them)."},
				{"setLook(Lamp, Bulb, 5)", true, "The component 'Bulb' of 'Lamp' is a PointLight, not a CloudVolume."},
				{"getState(Lamp, Bulb)", true, "The component 'Bulb' of 'Lamp' is a PointLight, not a CloudVolume."},
			};

			for ( const auto & [command, active, error] : cases )
			{
				// Set for each row, since an earlier one may have left it null.
				m_activeScene = active ? &m_scene : nullptr;

				const auto reply = this->run(command);

				EXPECT_FALSE(reply.success) << command;
				EXPECT_EQ(reply.messages, std::vector< std::string >{error}) << command;
				// The fixture never sets a look, so an untouched cloud still equals a default
				// Look.
				EXPECT_EQ(m_cloud->look(), CloudVolume::Look{}) << command;
			}
		}
	}
}
