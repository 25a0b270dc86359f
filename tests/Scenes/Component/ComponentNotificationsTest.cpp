/*
 * Links and then removes one component of each listed kind on a test entity, and checks the exact
 * notification codes in order. A table row holds a factory, a payload check and the expected
 * codes, with the component class hidden behind std::function so that different kinds share one
 * row type. The journal watching the entity supplies both the codes and the payloads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SoundEmitter.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

/* The built component classes, linked to an entity and removed: their codes, and payloads of their own class. */
namespace Ovl::Scenes::Component
{
	namespace
	{
		struct BuiltKindCase
		{
			const char * label;
			std::function< std::shared_ptr< Abstract > (AbstractEntity &) > make;
			/* True when the payload holds a pointer of the component's own class to this component. */
			std::function< bool (const Base::Any &, const Abstract *) > carries;
			bool primaryDevice;
			// In sending order; the payload of the last code is checked, so the kind's own code
			// must stand last.
			std::vector< int32_t > linkCodes;
			// Here the kind's own code stands first, and its payload is checked when the list
			// holds more than one code.
			std::vector< int32_t > removeCodes;
		};

		// GoogleTest finds this by argument-dependent lookup; without it a failing case would be
		// printed as raw bytes.
		void
		PrintTo (const BuiltKindCase & testCase, std::ostream * out)
		{
			*out << testCase.label;
		}

		template< typename component_t, typename... arguments_t >
		BuiltKindCase
		builtKind (const char * label, bool primaryDevice, std::vector< int32_t > linkCodes, std::vector< int32_t > removeCodes, arguments_t... arguments)
		{
			// The arguments are captured by value because the row outlives this call. They are
			// const inside the lambda, hence the const conversion operator of ScenesAudio.
			return {
				label,
				[arguments...] (AbstractEntity & entity) -> std::shared_ptr< Abstract > { return std::make_shared< component_t >("Device", entity, arguments...); },
				[] (const Base::Any & payload, const Abstract * component) {
					const auto * carried = payload.get< std::shared_ptr< component_t > >();

					return carried != nullptr && carried->get() == component;
				},
				primaryDevice, std::move(linkCodes), std::move(removeCodes)
			};
		}

		/* The audio service of the scene tests, reached only when a component is made (not while the cases are listed). */
		struct ScenesAudio
		{
			operator Audio::Manager & () const { return Tests::sceneServices().audio; }
		};

		class BuiltComponentKindTest : public ::testing::TestWithParam< BuiltKindCase >
		{
			protected:

				// Order matters: the entity is built from the scene, and reverse destruction takes
				// the journal first.
				Scene m_scene{Tests::makeScene("Scene")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Holder")};
				Tests::NotificationJournal m_journal;
		};

		TEST_P(BuiltComponentKindTest, TheKindCodesCarryTheComponentAsItsOwnClass)
		{
			const auto & kindCase = GetParam();
			const auto component = kindCase.make(*m_entity);
			m_journal.observe(m_entity.get());

			ASSERT_TRUE(m_entity->linkComponent(component, kindCase.primaryDevice));
			EXPECT_EQ(m_journal.codes(), kindCase.linkCodes);
			EXPECT_TRUE(kindCase.carries(m_journal.payloadOf(kindCase.linkCodes.back()), component.get()));

			m_journal.clear();
			// The local shared pointer keeps the component alive past its removal, so its address
			// can still be compared below.
			ASSERT_TRUE(m_entity->removeComponent("Device"));
			EXPECT_EQ(m_journal.codes(), kindCase.removeCodes);

			/* A kind without a removal code of its own has only the generic one, which carries nothing. */
			if ( kindCase.removeCodes.size() > 1 )
			{
				EXPECT_TRUE(kindCase.carries(m_journal.payloadOf(kindCase.removeCodes.front()), component.get()));
			}

			EXPECT_TRUE(m_journal.payloadOf(AbstractEntity::ComponentDestroyed).empty());

			m_journal.forget(m_entity.get());
		}

		// For PrimaryCamera, linking must give 1 then 6, and the payload of 6 is checked; removing
		// must give 7 then 2, and that of 7 is checked. Linked as non-primary, the same class
		// gives 5 instead of 6.
		INSTANTIATE_TEST_SUITE_P(Kinds, BuiltComponentKindTest, ::testing::Values(
			builtKind< Camera >("PrimaryCamera", true, {1, 6}, {7, 2}),
			builtKind< Camera >("Camera", false, {1, 5}, {7, 2}),
			builtKind< Microphone >("PrimaryMicrophone", true, {1, 9}, {10, 2}),
			builtKind< Microphone >("Microphone", false, {1, 8}, {10, 2}),
			builtKind< DirectionalLight >("DirectionalLight", false, {1, 11}, {12, 2}),
			builtKind< PointLight >("PointLight", false, {1, 13}, {14, 2}),
			builtKind< SpotLight >("SpotLight", false, {1, 15}, {16, 2}),
			builtKind< LineLight >("LineLight", false, {1, 17}, {18, 2}),
			builtKind< SoundEmitter >("SoundEmitter", false, {1, 19}, {2}, ScenesAudio{})),
			[] (const ::testing::TestParamInfo< BuiltKindCase > & testCase) { return std::string{testCase.param.label}; });
	}
}
