#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Scenes/Component/EntityAddressing.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/* A/X/Lamp and B/X/Lamp share every suffix but the full path; Deep/Er/Unique is unique by its name. */
		class EntityAddressingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					for ( const char * top : {"A", "B"} )
					{
						m_lamps.push_back(m_scene.root()->createChild(top)->createChild("X")->createChild("Lamp"));
					}

					m_unique = m_scene.root()->createChild("Deep")->createChild("Er")->createChild("Unique");
					m_statue = m_scene.createStaticEntity("Statue", Node::Frame{});
				}

				Scene m_scene{Ovl::Tests::makeScene("Museum")};
				std::vector< std::shared_ptr< Node > > m_lamps;
				std::shared_ptr< Node > m_unique;
				std::shared_ptr< StaticEntity > m_statue;
		};

		TEST_F(EntityAddressingTest, AnAddressIsTheShortestUniqueSuffixOfThePath)
		{
			const auto addresses = entityAddresses(m_scene);

			struct Case
			{
				const AbstractEntity * entity;
				const char * address;
			};

			const std::vector< Case > cases{
				{m_lamps[0].get(), "A/X/Lamp"},
				{m_lamps[1].get(), "B/X/Lamp"},
				{m_unique.get(), "Unique"},
				{m_unique->parent().get(), "Er"},
				{m_statue.get(), "Statue"},
			};

			/* Every node under the root and every static entity, the root excepted. */
			EXPECT_EQ(addresses.size(), 10U);
			EXPECT_FALSE(addresses.contains(m_scene.root().get()));

			for ( const auto & [entity, address] : cases )
			{
				ASSERT_TRUE(addresses.contains(entity)) << address;
				EXPECT_EQ(addresses.at(entity), address);
			}
		}

		TEST_F(EntityAddressingTest, AnySuffixThatFitsOneEntityResolvesIt)
		{
			struct Case
			{
				const char * address;
				std::shared_ptr< AbstractEntity > entity;
				const char * error;
			};

			const std::vector< Case > cases{
				{"Unique", m_unique, ""},
				{"Er/Unique", m_unique, ""},
				{"Deep/Er/Unique", m_unique, ""},
				{"B/X/Lamp", m_lamps[1], ""},
				{"Statue", m_statue, ""},
				{"X/Lamp", nullptr, "'X/Lamp' names 2 entities of the scene 'Museum': give a longer path, one of 'B/X/Lamp' 'A/X/Lamp'."},
				{"unique", nullptr, "No entity at 'unique' in the scene 'Museum' (SceneManager listEntities() gives every entity's address)."},
				{"", nullptr, "No entity at '' in the scene 'Museum' (SceneManager listEntities() gives every entity's address)."},
				{"C/X/Lamp", nullptr, "No entity at 'C/X/Lamp' in the scene 'Museum' (SceneManager listEntities() gives every entity's address)."},
			};

			for ( const auto & [address, expected, message] : cases )
			{
				std::shared_ptr< AbstractEntity > entity;
				std::string error;

				EXPECT_EQ(resolveEntity(m_scene, address, entity, error), expected != nullptr) << address;
				EXPECT_EQ(entity, expected) << address;
				EXPECT_EQ(error, message) << address;
			}
		}
		/* An exact whole path wins over the entities it merely ends, so that an entity whose address is its full path can
		 * be reached; two entities of that same whole path stay ambiguous. */
		TEST(EntityAddressingWholePathTest, AnExactWholePathWinsOverTheEntitiesItEnds)
		{
			Scene scene{Ovl::Tests::makeScene("Yard")};
			const auto nested = scene.root()->createChild("A")->createChild("B");
			const auto statue = scene.createStaticEntity("B", Node::Frame{});
			const auto top = scene.root()->createChild("X");
			const auto rock = scene.createStaticEntity("X", Node::Frame{});

			const auto addresses = entityAddresses(scene);
			EXPECT_EQ(addresses.at(nested.get()), "A/B");
			EXPECT_EQ(addresses.at(statue.get()), "B");
			EXPECT_EQ(addresses.at(top.get()), "X");
			EXPECT_EQ(addresses.at(rock.get()), "X");

			struct Case
			{
				const char * address;
				std::shared_ptr< AbstractEntity > entity;
				const char * error;
			};

			const std::vector< Case > cases{
				{"B", statue, ""},
				{"A/B", nested, ""},
				{"X", nullptr, "'X' names 2 entities of the scene 'Yard': give a longer path, one of 'X' 'X'."},
			};

			for ( const auto & [address, expected, message] : cases )
			{
				std::shared_ptr< AbstractEntity > entity;
				std::string error;

				EXPECT_EQ(resolveEntity(scene, address, entity, error), expected != nullptr) << address;
				EXPECT_EQ(entity, expected) << address;
				EXPECT_EQ(error, message) << address;
			}
		}
	}
}
