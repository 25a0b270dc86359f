#pragma once

/* A scene holding one component of each type the component console adapters drive, and a point light under an
 * ambiguous name, for the checks that run the same command against every adapter. */

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/Animation.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Component/Beam.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/MultipleVisuals.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Component/Path.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SkyFollowsSun.hpp"
#include "Scenes/Component/SoundEmitter.hpp"
#include "Scenes/Component/SphericalPushModifier.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Component/Weight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Tests
{
	/** @brief One adapter's console object, and the entity address and the component name of its component in the scene. */
	struct AdaptedComponent
	{
		std::string adapter;
		std::string entity;
		std::string component;
	};

	/** @brief The components populateAdapterScene() makes, in the order of the adapters under the scene manager. */
	[[nodiscard]]
	inline
	const std::vector< AdaptedComponent > &
	adaptedComponents ()
	{
		static const std::vector< AdaptedComponent > components{
			{"PointLight", "Porch", "Bulb"},
			{"SpotLight", "Stage", "Follow"},
			{"DirectionalLight", "Zenith", "Sun"},
			{"LineLight", "Corridor", "Tube"},
			{"Camera", "Tripod", "Lens"},
			{"CelestialClock", "Dome", "Sky"},
			{"SkyFollowsSun", "Observatory", "Follower"},
			{"CloudVolume", "Weather", "Cumulus"},
			{"NodeAnimation", "Crane", "Moves"},
			{"ParticlesEmitter", "Fountain", "Sparks"},
			{"DirectionalPushModifier", "Windmill", "Gust"},
			{"SphericalPushModifier", "Windmill", "Blast"},
			{"Weight", "Anvil", "Ballast"},
			{"SoundEmitter", "Horn", "Siren"},
			{"Visual", "Gallery", "Statue"},
			{"MultipleVisuals", "Orchard", "Trees"},
			{"Beam", "Tower", "Arc"},
			{"Path", "Road", "Route"},
		};

		return components;
	}

	/**
	 * @brief Puts the components of adaptedComponents() on top-level nodes of the scene (the point, spot and directional
	 * lights with small shadow maps, the line light without one as always; the node animation drives its node with a
	 * clip "Move" of 1 s, the sky follower follows the clock; both pushes on one node, the weight a 20 kg body of 0.5 m
	 * bounds; the visual and the multiple visuals, at three local frames, show a mesh never loaded, of no level of
	 * detail yet), a point light "lamp" without a shadow map on Room/Lamp, and a node Hall/Lamp, so that the address
	 * Lamp is ambiguous. Thread that may change the scene.
	 */
	inline
	void
	populateAdapterScene (Scenes::Scene & scene, Audio::Manager & audio)
	{
		using namespace Scenes::Component;

		const auto room = scene.root()->createChild("Room");
		const auto hall = scene.root()->createChild("Hall");
		ASSERT_TRUE(room != nullptr && hall != nullptr);
		const auto lamp = room->createChild("Lamp");
		ASSERT_TRUE(lamp != nullptr && hall->createChild("Lamp") != nullptr);
		ASSERT_TRUE(lamp->linkComponent(std::make_shared< PointLight >("lamp", *lamp)));

		const auto porch = scene.root()->createChild("Porch");
		ASSERT_NE(porch, nullptr);
		ASSERT_TRUE(porch->linkComponent(std::make_shared< PointLight >("Bulb", *porch, 64)));

		const auto stage = scene.root()->createChild("Stage");
		ASSERT_NE(stage, nullptr);
		ASSERT_TRUE(stage->linkComponent(std::make_shared< SpotLight >("Follow", *stage, 64)));

		const auto zenith = scene.root()->createChild("Zenith");
		ASSERT_NE(zenith, nullptr);
		ASSERT_TRUE(zenith->linkComponent(std::make_shared< DirectionalLight >("Sun", *zenith, 128, 20.0F)));

		const auto corridor = scene.root()->createChild("Corridor");
		ASSERT_NE(corridor, nullptr);
		ASSERT_TRUE(corridor->linkComponent(std::make_shared< LineLight >("Tube", *corridor)));

		const auto tripod = scene.root()->createChild("Tripod");
		ASSERT_NE(tripod, nullptr);
		ASSERT_TRUE(tripod->linkComponent(std::make_shared< Camera >("Lens", *tripod)));

		const auto dome = scene.root()->createChild("Dome");
		ASSERT_NE(dome, nullptr);
		const auto clock = std::make_shared< CelestialClock >("Sky", *dome);
		ASSERT_TRUE(dome->linkComponent(clock));

		const auto observatory = scene.root()->createChild("Observatory");
		ASSERT_NE(observatory, nullptr);
		ASSERT_TRUE(observatory->linkComponent(std::make_shared< SkyFollowsSun >("Follower", *observatory, clock)));

		const auto weather = scene.root()->createChild("Weather");
		ASSERT_NE(weather, nullptr);
		ASSERT_TRUE(weather->linkComponent(std::make_shared< CloudVolume >("Cumulus", *weather, nullptr, CloudVolume::Vector3{300.0F, 100.0F, 500.0F})));

		const auto crane = scene.root()->createChild("Crane");
		ASSERT_NE(crane, nullptr);
		const auto animation = std::make_shared< NodeAnimation >("Moves", *crane);
		ASSERT_TRUE(crane->linkComponent(animation));
		animation->bindTarget(0, crane);
		Base::Animation::AnimationChannel< float > channel;
		channel.targetJoint = 0;
		channel.targetPath = Base::Animation::TargetPath::Translation;
		channel.vectorKeys = {{0.0F, Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F}, {}, {}}, {1.0F, Base::Math::Vector< 3, float >{2.0F, 0.0F, 0.0F}, {}, {}}};
		auto clip = std::make_shared< NodeAnimation::Clip >();
		clip->name = "Move";
		clip->duration = 1.0F;
		clip->channels.push_back(channel);
		animation->addClip(clip);

		const auto fountain = scene.root()->createChild("Fountain");
		ASSERT_NE(fountain, nullptr);
		ASSERT_TRUE(fountain->linkComponent(std::make_shared< ParticlesEmitter >("Sparks", *fountain, 12)));

		const auto windmill = scene.root()->createChild("Windmill");
		ASSERT_NE(windmill, nullptr);
		ASSERT_TRUE(windmill->linkComponent(std::make_shared< DirectionalPushModifier >("Gust", *windmill)));
		ASSERT_TRUE(windmill->linkComponent(std::make_shared< SphericalPushModifier >("Blast", *windmill)));

		const auto anvil = scene.root()->createChild("Anvil");
		ASSERT_NE(anvil, nullptr);
		const auto ballast = std::make_shared< Weight >("Ballast", *anvil);
		ballast->setBoxSize(0.5F);
		ballast->setRadius(0.25F);
		ASSERT_TRUE(ballast->bodyPhysicalProperties().setMass(20.0F, false));
		ASSERT_TRUE(anvil->linkComponent(ballast));

		const auto horn = scene.root()->createChild("Horn");
		ASSERT_NE(horn, nullptr);
		ASSERT_TRUE(horn->linkComponent(std::make_shared< SoundEmitter >("Siren", *horn, audio)));

		const auto marble = std::make_shared< Graphics::Renderable::MeshResource >(scene.renderer().resourceManager(), "Marble");
		const auto gallery = scene.root()->createChild("Gallery");
		ASSERT_NE(gallery, nullptr);
		ASSERT_TRUE(gallery->linkComponent(std::make_shared< Visual >("Statue", *gallery, marble, Graphics::RenderableInstance::Lighting::Enabled)));

		const auto orchard = scene.root()->createChild("Orchard");
		ASSERT_NE(orchard, nullptr);
		using Frame = MultipleVisuals::Frame;
		const std::vector< Frame > rows{Frame{Base::Math::Vector< 3, float >{-2.0F, 0.0F, 0.0F}}, Frame{}, Frame{Base::Math::Vector< 3, float >{2.0F, 0.0F, 0.0F}}};
		ASSERT_TRUE(orchard->linkComponent(std::make_shared< MultipleVisuals >("Trees", *orchard, marble, std::span< const Frame >{rows}, Graphics::RenderableInstance::Lighting::Enabled)));

		const auto tower = scene.root()->createChild("Tower");
		ASSERT_NE(tower, nullptr);
		ASSERT_TRUE(tower->linkComponent(std::make_shared< Beam >("Arc", *tower)));

		const auto road = scene.root()->createChild("Road");
		ASSERT_NE(road, nullptr);
		ASSERT_TRUE(road->linkComponent(std::make_shared< Path >("Route", *road)));
	}
}
