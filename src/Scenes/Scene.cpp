#include "Scene.hpp"

#include <algorithm>
#include <ranges>
#include <sstream>
#include <utility>

#include "AVConsole/Manager.hpp"
#include "Audio/Ambience.hpp"
#include "Base/ListingLimit.hpp"
#include "Audio/Manager.hpp"
#include "Audio/SourceRequest.hpp"
#include "CollisionPass.hpp"
#include "Component/Abstract.hpp"
#include "Component/Camera.hpp"
#include "Component/Microphone.hpp"
#include "Component/Visual.hpp"
#include "ComponentBuilder.hpp"
#include "Debug/Compass.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderTarget/ImposterBake.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/ColorBackgroundResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Input/Manager.hpp"
#include "Node.hpp"
#include "NodeController.hpp"
#include "NodeCrawler.hpp"
#include "SceneRenderer.hpp"
#include "OrbitController.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief "[Location: " position ", direction: " forward "] " of an entity's frame. */
		void
		writeLocation (std::ostream & out, const Base::Math::CartesianFrame< float > & frame)
		{
			out << "[Location: " << frame.position() << ", direction: " << -frame.backwardVector() << "] ";
		}

		/** @brief One "   {type:name}" line per component, or the empty text when there is none. */
		void
		writeComponents (std::ostream & out, const AbstractEntity & entity, const char * emptyText)
		{
			const auto components = entity.components();

			if ( components.empty() )
			{
				out << emptyText << '\n';

				return;
			}

			out << '\n';

			for ( const auto & component : components )
			{
				out << "   {" << component->getComponentType() << ':' << component->name() << "}\n";
			}
		}
	}

	Scene::Scene (Graphics::Renderer & renderer, Audio::Manager & audioManager, std::string name, float boundary, std::shared_ptr< Graphics::Renderable::AbstractBackground > background, std::shared_ptr< GroundLevelInterface > groundLevel, std::shared_ptr< SeaLevelInterface > seaLevel, const SceneOctreeOptions & octreeOptions) noexcept
		: NameableTrait{std::move(name)},
		m_collisionPass{std::make_unique< CollisionPassWorkspace >()},
		m_sceneRenderer{std::make_unique< SceneRenderer >(*this, renderer)},
		m_renderer{renderer},
		m_audioManager{audioManager},
		m_background{std::move(background)},
		m_environmentCubemap{renderer.defaultTextureCubemap()},
		m_groundLevel{std::move(groundLevel)},
		m_seaLevel{std::move(seaLevel)},
		m_AVConsoleManager{std::make_unique< AVConsole::Manager >(this->name(), renderer, audioManager)},
		m_ambientRefreshRequested{m_background != nullptr},
		m_boundary{boundary},
		m_worldSoundVoices{std::make_unique< std::array< Audio::SourceRequest, WorldSoundVoiceCount > >()},
		m_compass{std::make_unique< Debug::Compass >()},
		m_nodeController{std::make_unique< NodeController >()},
		m_orbitController{std::make_unique< OrbitController >()}
	{
		/* The ground and the sea level are drawn through their renderables once their interfaces exist; the scene only
		 * keeps them. */

		/* A background with a cubemap lights the scene with it, as one given later by setBackground() does. */
		if ( m_background != nullptr )
		{
			if ( auto cubemap = m_background->environmentCubemap(); cubemap != nullptr )
			{
				m_environmentCubemap = std::move(cubemap);
			}
		}

		m_rootNode = std::make_shared< Node >(*this);

		this->observe(m_AVConsoleManager.get());
		this->observe(m_rootNode.get());
		this->observe(&m_renderer);
		/* Its ambient changes reach the views at the next logic cycle. */
		this->observe(&m_lightSet);

		/* The bindless set's capacities, ray tracing, the per-frame instance buffers and the settings of the lists. */
		m_sceneRenderer->start();

		/* Without a positive boundary the scene has no octree; the error is traced. */
		static_cast< void >(this->buildOctrees(octreeOptions));
	}

	Scene::~Scene ()
	{
		m_initialized = false;

		/* No frame draws the scene any more: the entities that left last go while it is whole, as they would have at
		 * the next frame, and those leaving from here on go at once. */
		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			m_entitiesMayBeListed = false;
		}

		this->releaseLeftEntities();

		/* The effects' GPU objects go while the renderer stands. */
		if ( m_postProcessStack != nullptr )
		{
			m_postProcessStack->destroyAll();
			m_postProcessStack.reset();
		}

		if ( m_ambience != nullptr )
		{
			m_ambience->stop();
			m_ambience.reset();
		}

		this->releaseWorldSounds(false);

		{
			const Base::MutexLock lock{m_modifiersMutex};

			m_modifiers.clear();
		}

		/* The scene owns its bake target: its GPU side goes before the renderer may. */
		m_sceneRenderer->releaseRenderTargets();

		this->destroyOctrees();

		/* The cloud shapes leave the bindless set before it goes. */
		m_cloudSet.clear(*this);

		m_lightSet.removeAllLights(m_renderer.deferredDestructor());
		static_cast< void >(m_lightSet.terminate(*this));

		m_AVConsoleManager->clear();

		for ( auto & visual : m_sceneVisuals )
		{
			visual.reset();
		}

		m_seaLevel.reset();
		m_groundLevel.reset();
		m_background.reset();

		/* The entities go without being heard: the registries they would leave are emptied already. */
		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			for ( const auto & entity : m_staticEntities | std::views::values )
			{
				this->forget(entity.get());
			}

			m_staticEntityOrder.clear();
			m_staticEntities.clear();
			m_awakeStaticEntities.clear();
			m_unpublishedStaticEntities.clear();
		}

		if ( m_rootNode != nullptr )
		{
			this->forget(m_rootNode.get());
		}

		this->resetNodeTree();

		m_rootNode.reset();
	}

	void
	Scene::setBackground (std::shared_ptr< Graphics::Renderable::AbstractBackground > background) noexcept
	{
		m_background = std::move(background);
		m_environmentRevision.fetch_add(1);

		this->signalOnDemandRenderTargets();

		if ( m_background != nullptr )
		{
			if ( auto cubemap = m_background->environmentCubemap(); cubemap != nullptr )
			{
				m_environmentCubemap = std::move(cubemap);
			}
		}

		if ( m_environmentCubemap != nullptr && m_environmentCubemap->isCreated() )
		{
			m_sceneRenderer->bindlessTextureSet().setEnvironmentCubemap(m_environmentCubemap);

			TraceInfo{TracerTag} << "Scene will use environment cubemap '" << m_environmentCubemap->name() << "' !";
		}

		m_ambientRefreshRequested.store(true);

		this->registerSceneVisualComponents();
	}

	NodeController &
	Scene::nodeController () noexcept
	{
		return *m_nodeController;
	}

	OrbitController &
	Scene::orbitController () noexcept
	{
		return *m_orbitController;
	}

	AVConsole::Manager &
	Scene::AVConsoleManager () noexcept
	{
		return *m_AVConsoleManager;
	}

	const AVConsole::Manager &
	Scene::AVConsoleManager () const noexcept
	{
		return *m_AVConsoleManager;
	}

	void
	Scene::setGroundLevel (std::shared_ptr< GroundLevelInterface > groundLevel) noexcept
	{
		m_groundLevel = std::move(groundLevel);
		m_collisionPass->lastPassGround = nullptr;

		this->registerSceneVisualComponents();
	}

	void
	Scene::registerSceneVisualComponents () noexcept
	{
		using Instance = Graphics::RenderableInstance::Abstract;

		/* One visual of the root node per slot, with its instance's flags; a null renderable empties the slot. */
		const auto place = [this] (size_t slot, const char * name, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, Graphics::RenderableInstance::Lighting lighting, uint32_t cleared, uint32_t set) {
			auto & visual = m_sceneVisuals[slot];

			if ( renderable == nullptr )
			{
				visual.reset();

				return;
			}

			visual = std::make_shared< Component::Visual >(name, *m_rootNode, std::move(renderable), lighting);

			if ( const auto instance = visual->getRenderableInstance(); instance != nullptr )
			{
				instance->disableFlag(cleared);
				instance->enableFlag(set);
			}
		};

		/* A plain colour draws nothing and gives only its photometry: an instance of it would have no program to make. */
		const bool drawsBackground = m_background != nullptr && dynamic_cast< const Graphics::Renderable::ColorBackgroundResource * >(m_background.get()) == nullptr;

		/* The background is drawn at the far plane (the infinity view puts its depth at 1) with the depth test on: the
		 * geometry drawn before or after it stays in front. Without the test it would cover whatever was drawn before
		 * it, and an item without depth test goes after every opaque one. */
		place(BackgroundVisualSlot, "Background", drawsBackground ? m_background : nullptr, Graphics::RenderableInstance::Lighting::Disabled,
			0, Instance::DisableShadowCasting | Instance::DisableShadowReceiving | Instance::UseInfinityView | Instance::DisableDepthWrite);

		/* The ground is drawn when it is a renderable too; its detail only beside it. The sea level takes its slot once
		 * the scene draws it through its renderable. */
		const auto ground = std::dynamic_pointer_cast< const Graphics::Renderable::Abstract >(m_groundLevel);

		place(GroundVisualSlot, "SceneGround", ground, Graphics::RenderableInstance::Lighting::Enabled, Instance::DisplayTBNSpace, Instance::DisableLightCulling);
		place(GroundDetailVisualSlot, "SceneGroundDetail", ground != nullptr ? m_groundLevel->detailRenderable() : nullptr, Graphics::RenderableInstance::Lighting::Enabled,
			Instance::DisplayTBNSpace, Instance::DisableLightCulling | Instance::DisableRayTracing);
	}

	template< typename device_t >
	std::shared_ptr< AVConsole::AbstractVirtualDevice >
	Scene::createDefaultDevice (const char * nodeName, const char * componentName) noexcept
	{
		const auto node = m_rootNode->createChild(nodeName, {}, m_lifetimeMS);

		if ( node == nullptr )
		{
			return nullptr;
		}

		/* Linked as the primary device, it registers itself through the scene's notification handling. */
		if constexpr ( std::is_same_v< device_t, Component::Camera > )
		{
			return node->componentBuilder< Component::Camera >(componentName).asPrimaryDevice().build(true);
		}
		else
		{
			return node->componentBuilder< device_t >(componentName).asPrimaryDevice().build();
		}
	}

	bool
	Scene::enable (Input::Manager & inputManager, Settings & /*settings*/) noexcept
	{
		if ( !m_initialized )
		{
			this->registerSceneVisualComponents();

			AVConsole::Manager::EnableSteps steps;
			steps.createDefaultCamera = [this] {
				return this->createDefaultDevice< Component::Camera >(DefaultCameraNodeName, DefaultCameraName);
			};
			steps.createDefaultMicrophone = [this] {
				return this->createDefaultDevice< Component::Microphone >(DefaultMicrophoneNodeName, DefaultMicrophoneName);
			};
			/* Called outside the console's lock: a target creator locks the view set, then the console. */
			steps.onPrimaryVideoOutput = [this] (const std::shared_ptr< AVConsole::AbstractVirtualDevice > & device) {
				if ( auto target = std::dynamic_pointer_cast< Graphics::RenderTarget::Abstract >(device); target != nullptr )
				{
					m_sceneRenderer->addViewTarget(target);
				}
			};

			if ( !m_AVConsoleManager->enable(steps) )
			{
				return false;
			}

			if ( !m_lightSet.initialize(*this) )
			{
				TraceError{TracerTag} << "Unable to initialize the light set !";

				return false;
			}

			TraceSuccess{TracerTag} << "Scene " << this->name() << " initialized!\n" << m_AVConsoleManager->getConnexionStates();

			m_initialized = true;
		}

		if ( m_environmentCubemap != nullptr )
		{
			m_sceneRenderer->bindlessTextureSet().setEnvironmentCubemap(m_environmentCubemap);

			TraceInfo{TracerTag} << "Scene will use environment cubemap '" << m_environmentCubemap->name() << "' !";
		}

		/* The enabled scene's medium is the one heard: its speed of sound, Doppler factor and distance model go to the
		 * listener's context. */
		m_audioManager.setSpeedOfSound(m_environmentPhysicalProperties.speedOfSound);
		m_audioManager.setDopplerFactor(m_environmentPhysicalProperties.audioDopplerFactor);
		m_audioManager.setDistanceModel(m_environmentPhysicalProperties.audioDistanceModel);

		m_keyboardRegistration = inputManager.addKeyboardListener(m_nodeController.get());
		m_pointerRegistration = inputManager.addPointerListener(m_orbitController.get(), false);

		this->wakeupAllEntities();

		return true;
	}

	void
	Scene::disable () noexcept
	{
		m_keyboardRegistration.reset();
		m_pointerRegistration.reset();

		m_nodeController->releaseNode();
		m_nodeController->detachGamepad();
		m_orbitController->releaseNode();
		m_orbitController->cancelDrag();

		this->suspendAllEntities();
	}

	std::shared_ptr< Component::Camera >
	Scene::activeCamera () const noexcept
	{
		const Base::MutexLock lock{m_activeCameraMutex};

		return m_activeCamera.lock();
	}

	void
	Scene::setActiveCamera (const std::shared_ptr< Component::Camera > & camera) noexcept
	{
		const Base::MutexLock lock{m_activeCameraMutex};

		m_activeCamera = camera;
	}

	bool
	Scene::switchToCamera (const std::shared_ptr< Component::Camera > & camera) noexcept
	{
		if ( camera == nullptr || !m_AVConsoleManager->switchPrimaryVideoSource(camera->id()) )
		{
			return false;
		}

		this->setActiveCamera(camera);

		return true;
	}

	std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > >
	Scene::liveRenderTargets (const RenderTargetSet & targets, const char * /*kind*/) noexcept
	{
		std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > live;
		live.reserve(targets.size());

		for ( const auto & target : targets )
		{
			if ( auto locked = target.lock(); locked != nullptr )
			{
				live.emplace_back(std::move(locked));
			}
		}

		return live;
	}

	std::shared_ptr< Node >
	Scene::findNode (const std::string & name) const noexcept
	{
		NodeCrawler< Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			if ( crawler.currentNode()->name() == name )
			{
				return crawler.currentNode();
			}
		}

		return nullptr;
	}

	void
	Scene::resetNodeTree () const noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		if ( m_rootNode != nullptr )
		{
			m_rootNode->destroyTree();
		}
	}

	std::shared_ptr< StaticEntity >
	Scene::createStaticEntity (const std::string & name, const Base::Math::CartesianFrame< float > & coordinates) noexcept
	{
		auto entity = std::make_shared< StaticEntity >(*this, name, m_lifetimeMS, coordinates);

		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			const auto [entry, inserted] = m_staticEntities.try_emplace(name, entity);

			if ( !inserted )
			{
				TraceError{TracerTag} << "A static entity named '" << name << "' is already in the scene '" << this->name() << "' ! The new one is DISCARDED — name it differently.";

				return nullptr;
			}

			m_staticEntityOrder.insert(*entry);
		}

		this->observe(entity.get());

		/* Its first state goes into every slot. */
		this->wakeStaticEntity(*entity);

		return entity;
	}

	bool
	Scene::removeStaticEntity (const std::string & name) noexcept
	{
		const auto entity = this->findStaticEntity(name);

		if ( entity == nullptr )
		{
			return false;
		}

		this->dropImposterBakesOf(*entity);

		entity->clearComponents();

		this->forget(entity.get());

		this->eraseFromOctrees(entity);

		/* A component linked meanwhile goes too. */
		entity->clearComponents();

		const Base::MutexLock lock{m_staticEntitiesMutex};

		if ( const auto found = m_staticEntities.find(name); found != m_staticEntities.end() && found->second == entity )
		{
			m_staticEntityOrder.erase(name);
			m_staticEntities.erase(found);
			std::erase(m_awakeStaticEntities, entity);
			std::erase(m_unpublishedStaticEntities, entity);
			entity->m_awake = false;
			entity->m_unpublishedSlots = 0;
		}

		return true;
	}

	std::shared_ptr< StaticEntity >
	Scene::findStaticEntity (const std::string & name) const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		const auto found = m_staticEntities.find(name);

		return found != m_staticEntities.end() ? found->second : nullptr;
	}

	std::vector< std::string >
	Scene::staticEntityNames () const noexcept
	{
		std::vector< std::string > names;

		const Base::MutexLock lock{m_staticEntitiesMutex};

		names.reserve(m_staticEntities.size());

		for ( const auto & name : m_staticEntities | std::views::keys )
		{
			names.push_back(name);
		}

		return names;
	}

	size_t
	Scene::staticEntityCount () const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		return m_staticEntities.size();
	}

	Scene::NodeStatistics
	Scene::nodeStatisticsNoLock () const noexcept
	{
		NodeStatistics statistics;

		if ( m_rootNode == nullptr )
		{
			return statistics;
		}

		statistics.count = m_rootNode->children().size();

		NodeCrawler< const Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			const auto & node = crawler.currentNode();

			statistics.count += node->children().size();
			statistics.depth = std::max(statistics.depth, node->getDepth());
		}

		return statistics;
	}

	Scene::NodeStatistics
	Scene::getNodeStatistics () const noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		return this->nodeStatisticsNoLock();
	}

	std::string
	Scene::getNodeSystemStatistics (bool showTree) const noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		std::ostringstream out;
		out << "Node system: \n";

		if ( m_rootNode == nullptr )
		{
			out << "No root node !\n";

			return out.str();
		}

		const auto statistics = this->nodeStatisticsNoLock();

		out << "Node count: " << statistics.count << "\nNode depth: " << statistics.depth << "\n";

		if ( !showTree )
		{
			return out.str();
		}

		/* The tree of a definition may hold a node per entry of a file: its first nodes are listed, the others counted. */
		Base::ListingLimit listing;

		const auto writeEntry = [&out, &listing] (const Node & node) {
			if ( !listing.admit() )
			{
				return;
			}

			out << std::string(node.getDepth() * 2, ' ') << "[Node:" << node.name() << ']';
			writeLocation(out, node.getWorldCoordinates());
			writeComponents(out, node, "(Empty node)");
		};

		NodeCrawler< const Node > crawler{m_rootNode};

		writeEntry(*crawler.currentNode());

		while ( crawler.fetchNextNode() )
		{
			writeEntry(*crawler.currentNode());
		}

		out << listing.summary("", "nodes");

		return out.str();
	}

	std::string
	Scene::getStaticEntitySystemStatistics (bool showList) const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		std::ostringstream out;
		out << "Static entity system: \n";

		if ( m_staticEntities.empty() )
		{
			out << "No static entity !\n";

			return out.str();
		}

		out << "Static entity count: " << m_staticEntities.size() << "\n";

		if ( !showList )
		{
			return out.str();
		}

		size_t index = 0;
		Base::ListingLimit listing;

		for ( const auto & [name, entity] : m_staticEntities )
		{
			if ( !listing.admit() )
			{
				continue;
			}

			out << "[Static entity #" << index++ << ':' << name << ']';
			writeLocation(out, entity->getWorldCoordinates());
			writeComponents(out, *entity, "(Empty static entity)");
		}

		out << listing.summary("", "static entities");

		return out.str();
	}
}
