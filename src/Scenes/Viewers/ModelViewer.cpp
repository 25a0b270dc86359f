#include "ModelViewer.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "Base/IO.hpp"
#include "Base/Math/OrientedCuboid.hpp"
#include "Base/VertexFactory/FileIO.hpp"
#include "Animations/AnimationClipResource.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Loaders/SceneData.hpp"
#include "Scenes/Loaders/WADLoader.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneDataConsumer.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Settings.hpp"
#include "TraceReasons.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Viewers
{
	namespace
	{
		constexpr auto TracerTag{ModelViewer::TracerTag};
		constexpr auto ModelRootName{"ModelRoot"};
		constexpr auto CameraName{"ViewerCamera"};

		/** @brief A directional light of the viewer: on a static entity at a position, shining toward the origin. */
		struct ViewerLight
		{
			const char * name;
			ModelViewer::Vector3 position;
			Base::PixelFactory::Color< float > colour;
			float illuminance;
		};

		const std::array< ViewerLight, 2 > ViewerLights{{
			{"KeyLight", {600.0F, 1000.0F, 600.0F}, {1.0F, 0.98F, 0.92F, 1.0F}, 100000.0F},
			{"FillLight", {-600.0F, 400.0F, -600.0F}, {0.9F, 0.95F, 1.0F, 1.0F}, 15000.0F}
		}};

		/** @brief Whether the lower-cased extension is one the mesh reader reads. */
		bool
		isMeshFile (const std::filesystem::path & path)
		{
			const auto extension = Base::IO::getFileExtension(path, true);

			return !extension.empty() && std::ranges::find(Base::VertexFactory::FileIO::ReadableExtensions, extension) != Base::VertexFactory::FileIO::ReadableExtensions.end();
		}

		/** @brief Appends a clip name unless it is null or already listed. */
		void
		appendClipNames (const std::vector< std::shared_ptr< Animations::AnimationClipResource > > & clips, std::vector< std::string > & names)
		{
			for ( const auto & clip : clips )
			{
				if ( clip != nullptr && std::ranges::find(names, clip->clipName()) == names.end() )
				{
					names.push_back(clip->clipName());
				}
			}
		}

		/**
		 * @brief A box flat on one or two axes (a planar model, a line) made a hundred-thousandth of its largest side
		 * (or coordinate, whichever is larger: the margin must survive the rounding) thick there, so that it frames and
		 * merges as a box does; any other box is returned as it is.
		 */
		ModelViewer::Box
		thickenedIfFlat (ModelViewer::Box box) noexcept
		{
			if ( box.isValid() )
			{
				return box;
			}

			float largest = 0.0F;

			for ( int axis = 0; axis < 3; ++axis )
			{
				if ( !std::isfinite(box.minimum[axis]) || !std::isfinite(box.maximum[axis]) || box.maximum[axis] < box.minimum[axis] )
				{
					return box;
				}

				largest = std::max({largest, box.maximum[axis] - box.minimum[axis], std::fabs(box.minimum[axis]), std::fabs(box.maximum[axis])});
			}

			const float margin = std::max(largest * 1e-5F, 1e-6F);

			for ( int axis = 0; axis < 3; ++axis )
			{
				if ( !(box.maximum[axis] > box.minimum[axis]) )
				{
					box.minimum[axis] -= margin;
					box.maximum[axis] += margin;
				}
			}

			return box;
		}

		/**
		 * @brief The world box of what the entity's components draw, from their renderables as they stand now (an
		 * entity's own box is taken when a component links, before an imported renderable has loaded).
		 */
		ModelViewer::Box
		liveWorldBox (const AbstractEntity & entity)
		{
			auto local = ModelViewer::Box::empty();

			for ( const auto & component : entity.components() )
			{
				const auto instance = component->getRenderableInstance();

				/* A renderable still loading writes its bounds on a loading thread: only a loaded one is read. */
				if ( instance != nullptr && instance->renderable() != nullptr && instance->renderable()->isLoaded() && component->isContributingToEntity() )
				{
					local.merge(thickenedIfFlat(component->renderBoundingBox()));
				}
			}

			Base::Math::OrientedCuboid< float > placed;

			if ( !local.isValid() || !placed.set(local, entity.getWorldCoordinates()) )
			{
				return ModelViewer::Box::empty();
			}

			return placed.getAxisAlignedBox();
		}

		/** @brief Merges the world render box of a node and of every descendant. */
		void
		mergeNodeExtents (const Node & node, ModelViewer::Box & box)
		{
			box.merge(liveWorldBox(node));

			for ( const auto & [name, child] : node.children() )
			{
				mergeNodeExtents(*child, box);
			}
		}

		/** @brief What applyAnimation() reached: the evaluators and those that knew the clip. */
		struct AnimationWalk
		{
			const std::string * clip{nullptr};
			size_t reached{0};
			size_t knowing{0};

			void
			visit (const AbstractEntity & entity)
			{
				for ( const auto & component : entity.components() )
				{
					if ( const auto visual = std::dynamic_pointer_cast< Component::Visual >(component); visual != nullptr )
					{
						if ( auto * animator = visual->skeletalAnimator(); animator != nullptr )
						{
							this->count(clip == nullptr ? (animator->stop(), true) : animator->play(*clip, Animations::PlaybackWrap::Loop));
						}
					}
					else if ( const auto animation = std::dynamic_pointer_cast< Component::NodeAnimation >(component); animation != nullptr )
					{
						this->count(clip == nullptr ? (animation->stop(), true) : animation->play(*clip, Animations::PlaybackWrap::Loop));
					}
				}
			}

			void
			visitTree (const Node & node)
			{
				this->visit(node);

				for ( const auto & [name, child] : node.children() )
				{
					this->visitTree(*child);
				}
			}

			void
			count (bool knows) noexcept
			{
				++reached;
				knowing += knows ? 1 : 0;
			}
		};
	}

	/** @brief Whether the load of a mesh file's geometry returned, and the first reason it traced when it failed. */
	struct ModelViewer::GeometryOutcome
	{
		mutable std::mutex mutex;
		bool done{false};
		std::string reason;
	};

	std::atomic_uint32_t ModelViewer::s_creationCount{0};

	ModelViewer::ModelViewer (Resources::Manager & resources, Manager & sceneManager, Settings & settings) noexcept
		: m_resources{resources},
		m_sceneManager{sceneManager},
		m_settings{settings}
	{

	}

	bool
	ModelViewer::handlesFile (const Manager & sceneManager, const std::filesystem::path & path)
	{
		return sceneManager.createSceneLoader(path) != nullptr || isMeshFile(path);
	}

	std::shared_ptr< Scene >
	ModelViewer::createScene (const std::filesystem::path & path)
	{
		/* The opening is a reading: its importer, the scene made from the file and the loads they start tell a message
		 * of each entry a bounded number of times. */
		const TraceRepetitionLimit reading;

		/* Step: the importer. */
		auto loader = m_sceneManager.createSceneLoader(path);

		if ( loader == nullptr && !isMeshFile(path) )
		{
			TraceError{TracerTag} << "No loader handles the file '" << path.string() << "' !";

			return nullptr;
		}

		/* Step: the previous viewer scene goes first. */
		if ( m_sceneManager.getScene(SceneName) != nullptr && !m_sceneManager.deleteScene(SceneName) )
		{
			return nullptr;
		}

		auto scene = m_sceneManager.newScene(SceneName, 1000.0F);

		if ( scene == nullptr )
		{
			return nullptr;
		}

		/* Step: the content. */
		Loaders::SceneData sceneData;
		const auto * mapLoader = dynamic_cast< const Loaders::WADLoader * >(loader.get());
		View view{mapLoader != nullptr ? Presentation::MapOfLightLevels : Presentation::Lit, this->frameAspect()};
		m_awaited.clear();
		m_pendingFraming = {};
		m_geometryOutcome.reset();

		if ( loader == nullptr )
		{
			if ( !this->importGeometry(path, *scene) )
			{
				TraceError{TracerTag} << "Unable to import the geometry file '" << path.string() << "' !";

				return this->abandon(scene);
			}
		}
		else
		{
			loader->options = Loaders::LoaderOptions{};
			loader->options.environmentReflection = 1.0F;
			/* A USD file shown whole: its references and payloads composed (every three.js archive holds its meshes
			 * behind references). */
			loader->options.composeUSDStage = true;
			loader->options.stopToken = m_stopToken;

			if ( !loader->load(path, sceneData) )
			{
				/* A reading cancelled was told so by its loader. */
				if ( !m_stopToken.stop_requested() )
				{
					TraceError{TracerTag} << "Unable to import the file '" << path.string() << "' !";
				}

				return this->abandon(scene);
			}

			if ( !this->importScene(path, *scene, sceneData) )
			{
				return this->abandon(scene);
			}

			if ( mapLoader != nullptr )
			{
				view.mapLuminance = mapLoader->planLuminance();
			}

			for ( const auto & mesh : sceneData.meshes )
			{
				if ( mesh.renderable != nullptr )
				{
					m_awaited.push_back(mesh.renderable);
				}
			}
		}

		/* Step: the content ends its load; what cannot load fails the call. */
		if ( !this->awaitContentLoad(path) )
		{
			return this->abandon(scene);
		}

		/* Step: the surroundings and the lights. */
		this->installBackground(*scene);
		this->installEnvironmentCubemap(*scene);
		this->installLights(*scene);

		/* Step: the framing and the camera. */
		if ( !installCamera(*scene, this->frameContent(scene, view), view) )
		{
			m_pendingFraming = {};

			return this->abandon(scene);
		}

		return scene;
	}

	bool
	ModelViewer::importScene (const std::filesystem::path & path, Scene & scene, Loaders::SceneData & sceneData)
	{
		/* Imported skeletons start no clip by themselves: applyAnimation() drives the playback. */
		for ( const auto & mesh : sceneData.meshes )
		{
			if ( auto * skeletal = dynamic_cast< Graphics::Renderable::SkeletalDataTrait * >(mesh.renderable.get()); skeletal != nullptr )
			{
				skeletal->setAutoPlay(false);
			}
		}

		appendClipNames(sceneData.animationClips, m_animationNames);
		appendClipNames(sceneData.nodeAnimations, m_animationNames);

		std::shared_ptr< Node > parent;

		if ( !sceneData.nodeAnimations.empty() )
		{
			parent = scene.root()->createChild(ModelRootName);

			if ( parent == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the model root node for the file '" << path.string() << "' !";

				return false;
			}
		}

		/* A file that yields nothing to show is not opened, whatever its loader made of it (an FBX of no node, or of
		 * empty nodes alone), as an OBJ or STL file of no face is not. */
		const auto shown = std::any_of(sceneData.meshes.begin(), sceneData.meshes.end(), [] (const auto & mesh) { return mesh.renderable != nullptr; });

		if ( (sceneData.rootNodes.empty() || !shown) && sceneData.instanceSets.empty() )
		{
			TraceError{TracerTag} << "The file '" << path.string() << "' holds nothing to show (no mesh, no instance set), refused !";

			return false;
		}

		SceneDataConsumer consumer;

		if ( !consumer.build(sceneData, scene, parent) )
		{
			TraceError{TracerTag} << "Unable to build the scene from the file '" << path.string() << "' !";

			return false;
		}

		return true;
	}

	bool
	ModelViewer::importGeometry (const std::filesystem::path & path, Scene & scene)
	{
		const auto number = std::to_string(s_creationCount.fetch_add(1) + 1);

		auto * geometries = m_resources.container< Graphics::Geometry::IndexedVertexResource >();
		auto * materials = m_resources.container< Graphics::Material::StandardResource >();
		auto * meshes = m_resources.container< Graphics::Renderable::MeshResource >();

		if ( geometries == nullptr || materials == nullptr || meshes == nullptr )
		{
			return false;
		}

		/* The loading thread tells why the file did not load: its traces are not the caller's. */
		auto outcome = std::make_shared< GeometryOutcome >();
		m_geometryOutcome = outcome;

		const auto geometry = geometries->getOrCreateResource("+ModelViewerGeometry" + number, [path, outcome] (Graphics::Geometry::IndexedVertexResource & resource) {
			const TraceReasons reasons;
			const bool loaded = resource.load(path);
			const std::lock_guard< std::mutex > lock{outcome->mutex};

			if ( !loaded && !reasons.reasons().empty() )
			{
				outcome->reason = reasons.reasons().front();
			}

			outcome->done = true;

			return loaded;
		});

		const auto material = materials->getOrCreateResource("+ModelViewerMaterial" + number, [] (Graphics::Material::StandardResource & resource) {
			const bool configured = resource.setAlbedoComponent(Graphics::Material::StandardResource::Color{0.5F, 0.5F, 0.5F, 1.0F})
				&& resource.setRoughnessComponent(0.65F)
				&& resource.setMetalnessComponent(0.0F);

			return resource.setManualLoadSuccess(configured);
		});

		const auto mesh = meshes->getOrCreateResource("+ModelViewerMesh" + number, [geometry, material] (Graphics::Renderable::MeshResource & resource) {
			Graphics::RasterizationOptions options{};
			options.polygonMode = Graphics::PolygonMode::Fill;
			options.cullingMode = Graphics::CullingMode::Back;

			return resource.load(geometry, material, options);
		});

		if ( mesh == nullptr )
		{
			return false;
		}

		m_awaited.push_back(mesh);

		const auto entity = scene.createStaticEntity("Model", {});

		if ( entity == nullptr )
		{
			return false;
		}

		static_cast< void >(entity->componentBuilder< Component::Visual >("Model").build(mesh, Graphics::RenderableInstance::Lighting::Enabled));

		return true;
	}

	bool
	ModelViewer::awaitContentLoad (const std::filesystem::path & path) const
	{
		using Resources::Status;

		const auto deadline = std::chrono::steady_clock::now() + ContentWait;
		const auto outcomeTold = [this] () {
			if ( m_geometryOutcome == nullptr )
			{
				return true;
			}

			const std::lock_guard< std::mutex > lock{m_geometryOutcome->mutex};

			return m_geometryOutcome->done;
		};

		for ( ;; )
		{
			const auto failed = std::ranges::find_if(m_awaited, [] (const auto & renderable) { return renderable->status() == Status::Failed; });
			const bool loaded = std::ranges::all_of(m_awaited, [] (const auto & renderable) { return renderable->status() == Status::Loaded; });
			const bool late = std::chrono::steady_clock::now() >= deadline;

			/* A renderable that failed fails the opening, with the geometry's reason once it is told: at the deadline
			 * without it (a material failed while a large geometry still loads). */
			if ( failed != m_awaited.end() && (late || outcomeTold()) )
			{
				std::string reason;

				if ( m_geometryOutcome != nullptr )
				{
					const std::lock_guard< std::mutex > lock{m_geometryOutcome->mutex};

					reason = m_geometryOutcome->reason;
				}

				if ( reason.empty() )
				{
					reason = "its renderable '" + (*failed)->name() + "' failed to load.";
				}

				TraceError{TracerTag} << "Unable to load the model '" << path.string() << "': " << reason;

				return false;
			}

			if ( loaded )
			{
				return true;
			}

			if ( late )
			{
				TraceInfo{TracerTag} << "The model '" << path.string() << "' is still loading after " << ContentWait.count() << " s: it is shown as it loads.";

				return true;
			}

			std::this_thread::sleep_for(FramingStep);
		}
	}

	void
	ModelViewer::installBackground (Scene & scene) const
	{
		const auto name = m_settings.getOrSetDefault< std::string >(BackgroundKey, DefaultBackground);

		if ( name.empty() )
		{
			return;
		}

		auto * skyBoxes = m_resources.container< Graphics::Renderable::SkyBoxResource >();

		if ( skyBoxes == nullptr )
		{
			return;
		}

		/* Asked by name only when the store has it or the engine makes it (the default "GreenLandscape"): a missing
		 * name would be answered with the container's default sky box, drawn in place of the one asked for. */
		if ( skyBoxes->isResourceExists(name) )
		{
			if ( auto background = skyBoxes->getResource(name, true); background != nullptr )
			{
				scene.setBackground(std::move(background));

				return;
			}
		}

		TraceWarning{TracerTag} << "No skybox resource named '" << name << "' (setting '" << BackgroundKey << "'). The model is displayed without an environment: reflections, transmission and clearcoat will have nothing to reflect.";
	}

	void
	ModelViewer::installEnvironmentCubemap (Scene & scene) const
	{
		const auto name = m_settings.getOrSetDefault< std::string >(EnvironmentCubemapKey, std::string{});

		if ( name.empty() )
		{
			return;
		}

		auto * cubemaps = m_resources.container< Graphics::TextureResource::TextureCubemap >();

		if ( cubemaps == nullptr )
		{
			return;
		}

		if ( auto cubemap = cubemaps->getResource(name, true); cubemap != nullptr )
		{
			/* The environment the subject reflects; it only exists where the bindless table does. */
			scene.bindlessTextureSet().setEnvironmentCubemap(std::move(cubemap));

			return;
		}

		TraceWarning{TracerTag} << "No cubemap resource named '" << name << "' (setting '" << EnvironmentCubemapKey << "'). The subject keeps reflecting the background's environment.";
	}

	void
	ModelViewer::installLights (Scene & scene) const
	{
		auto & lightSet = scene.lightSet();
		lightSet.enable(true);
		lightSet.setAmbientLightColor({0.4F, 0.4F, 0.45F, 1.0F});
		lightSet.setAmbientLightIntensity(m_settings.getOrSetDefault< float >(AmbientIlluminanceKey, DefaultViewerAmbientIntensity));

		for ( const auto & light : ViewerLights )
		{
			const auto entity = scene.createStaticEntity(light.name, Base::Math::CartesianFrame< float >{light.position});

			if ( entity == nullptr )
			{
				continue;
			}

			static_cast< void >(entity->componentBuilder< Component::DirectionalLight >(light.name).setup([&light] (Component::DirectionalLight & component) {
				component.setColor(light.colour);
				component.setIlluminance(light.illuminance);
			}).build());
		}
	}

	ModelViewer::Box
	ModelViewer::publishedExtents (const Scene & scene)
	{
		auto box = Box::empty();

		for ( const auto & name : scene.staticEntityNames() )
		{
			if ( const auto entity = scene.findStaticEntity(name); entity != nullptr )
			{
				box.merge(liveWorldBox(*entity));
			}
		}

		if ( const auto modelRoot = scene.root()->findChild(ModelRootName); modelRoot != nullptr )
		{
			mergeNodeExtents(*modelRoot, box);
		}

		return box;
	}

	ModelViewer::Framing
	ModelViewer::frameBox (const Box & box) noexcept
	{
		if ( !box.isValid() )
		{
			return {};
		}

		Framing framing;
		framing.fromContent = true;
		framing.box = box;
		/* In doubles: the squared extents of a valid box may exceed the float range. */
		double squaredDiagonal = 0.0;

		for ( int axis = 0; axis < 3; ++axis )
		{
			framing.centre[axis] = box.maximum[axis] * 0.5F + box.minimum[axis] * 0.5F;

			const double extent = static_cast< double >(box.maximum[axis]) - static_cast< double >(box.minimum[axis]);
			squaredDiagonal += extent * extent;
		}

		/* The sphere around the box: half the largest extent alone leaves a cube's corners out of the frame. */
		const auto radius = static_cast< float >(std::min(std::sqrt(squaredDiagonal) * 0.5, static_cast< double >(std::numeric_limits< float >::max())));
		framing.radius = std::max(radius, std::numeric_limits< float >::min());

		return framing;
	}

	namespace
	{
		/** @brief Whether the renderable is ready to be instantiated (its extents then stand). */
		bool
		isReady (const std::shared_ptr< Graphics::Renderable::Abstract > & renderable) noexcept
		{
			return renderable->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation);
		}

		/** @brief A renderable that is gone leaves nothing to wait for. */
		bool
		isReady (const std::weak_ptr< Graphics::Renderable::Abstract > & watched) noexcept
		{
			const auto renderable = watched.lock();

			return renderable == nullptr || isReady(renderable);
		}

		/** @brief Whether every renderable is ready (or gone). */
		template< typename renderables_t >
		bool
		allReady (const renderables_t & renderables) noexcept
		{
			return std::ranges::all_of(renderables, [] (const auto & renderable) {
				return isReady(renderable);
			});
		}
	}

	ModelViewer::Framing
	ModelViewer::frameReadyContent (const Scene & scene)
	{
		const auto framing = frameBox(publishedExtents(scene));

		if ( !framing.fromContent )
		{
			TraceWarning{TracerTag} << "The imported content published no valid extents, using the fallback framing.";
		}

		return framing;
	}

	ModelViewer::Framing
	ModelViewer::frameContent (const std::shared_ptr< Scene > & scene, const View & view)
	{
		const auto deadline = std::chrono::steady_clock::now() + SynchronousFramingWait;

		/* The scene is not shown yet: its extents are read without the logics thread. */
		while ( !allReady(m_awaited) || !publishedExtents(*scene).isValid() )
		{
			if ( std::chrono::steady_clock::now() >= deadline )
			{
				/* Framed once ready, from the main loop: the caller is not held while a large model loads. */
				m_pendingFraming.scene = scene;
				m_pendingFraming.awaited.assign(m_awaited.begin(), m_awaited.end());
				m_awaited.clear();
				m_pendingFraming.deadline = std::chrono::steady_clock::now() + FramingWait;
				m_pendingFraming.view = view;

				return {};
			}

			std::this_thread::sleep_for(FramingStep);
		}

		m_awaited.clear();

		return frameReadyContent(*scene);
	}

	void
	ModelViewer::settleFraming (const Manager & sceneManager, PendingFraming & pending)
	{
		const auto scene = pending.scene.lock();

		if ( scene == nullptr || pending.awaited.empty() )
		{
			pending = {};

			return;
		}

		const bool late = std::chrono::steady_clock::now() >= pending.deadline;

		if ( !allReady(pending.awaited) && !late )
		{
			return;
		}

		/* Aims at the ready content, or at the deadline at what stands; true when it aimed. A scene not shown yet is
		 * aimed at once its extents are valid too (they follow its readiness); the active one, whose entities the logics
		 * thread moves, is framed at its first exclusive access as it stands. */
		const auto view = pending.view;
		const auto aim = [&pending, late, view] (Scene & target, bool waitForExtents) {
			if ( waitForExtents && !late && !publishedExtents(target).isValid() )
			{
				return false;
			}

			if ( !allReady(pending.awaited) )
			{
				/* What never became ready is left out: the rest is framed as it stands. */
				TraceWarning{TracerTag} << "Part of the imported content was not ready in time: it is framed as it stands.";
			}

			aimCamera(target, frameReadyContent(target), view);

			return true;
		};

		bool aimed = false;

		/* The logics thread moves the orbit's node of the active scene: the camera is aimed with the scene to itself. */
		if ( sceneManager.activeScene() == scene )
		{
			sceneManager.withExclusiveActiveScene([&scene, &aim, &aimed] (Scene & active) {
				aimed = &active != scene.get() || aim(active, false);
			});
		}
		else
		{
			aimed = aim(*scene, true);
		}

		if ( aimed )
		{
			pending = {};
		}
	}

	float
	ModelViewer::mapShutterTime (float planLuminance) noexcept
	{
		/* At f/16 and 100 ISO the exposure is t / (1.2 × 16²). A map's surfaces emit, and most of its frame is the empty
		 * space around its plan, which would drag a frame's metering down: the plan is metered by itself and placed at the
		 * key of the automatic exposure. A map that could not be metered is exposed at one over its surfaces' emission
		 * (a texel of a sector of light 255 reaches the display curve at its own level). */
		constexpr float Calibration{16.0F * 16.0F * 1.2F};
		const float exposure = planLuminance > 0.0F && std::isfinite(planLuminance) ? MapKeyValue / planLuminance : 1.0F / Loaders::WADLoader::EmissiveStrength;

		return Calibration * exposure;
	}

	float
	ModelViewer::fittingDistance (const Framing & framing, float yaw, float pitch, float tangentX, float tangentY) noexcept
	{
		/* The orbit puts the camera at centre + distance × (cos p sin y, sin p, cos p cos y), looking at the centre. */
		const Vector3 forward{-std::cos(pitch) * std::sin(yaw), -std::sin(pitch), -std::cos(pitch) * std::cos(yaw)};
		const Vector3 right{std::cos(yaw), 0.0F, -std::sin(yaw)};
		const auto up = Vector3::crossProduct(right, forward);
		const auto & box = framing.box;
		float distance = 0.0F;

		for ( int corner = 0; corner < 8; ++corner )
		{
			const Vector3 point{(corner & 1) != 0 ? box.maximum[0] : box.minimum[0], (corner & 2) != 0 ? box.maximum[1] : box.minimum[1], (corner & 4) != 0 ? box.maximum[2] : box.minimum[2]};
			const auto offset = point - framing.centre;
			const float depth = Vector3::dotProduct(offset, forward);

			/* At the distance d the corner lies d + depth ahead: inside the view while |x| ≤ (d + depth)·tan. */
			distance = std::max({distance, std::abs(Vector3::dotProduct(offset, right)) / tangentX - depth, std::abs(Vector3::dotProduct(offset, up)) / tangentY - depth});
		}

		return distance;
	}

	float
	ModelViewer::frameAspect () const noexcept
	{
		const auto * renderer = m_resources.graphicsRenderer();
		const auto target = renderer != nullptr ? renderer->mainRenderTarget() : nullptr;

		return target != nullptr && target->height() > 0 ? static_cast< float >(target->width()) / static_cast< float >(target->height()) : 1.0F;
	}

	bool
	ModelViewer::installCamera (Scene & scene, const Framing & framing, const View & view)
	{
		const auto node = scene.root()->createChild(CameraName);

		if ( node == nullptr )
		{
			return false;
		}

		const auto shutterTime = view.presentation == Presentation::MapOfLightLevels ? mapShutterTime(view.mapLuminance) : 0.01F;

		const auto camera = node->componentBuilder< Component::Camera >(CameraName).asPrimaryDevice(true).setup([shutterTime] (Component::Camera & component) {
			component.setFocalLength(50.0F);
			component.enableHDR(true);
			component.autoExposure = false;
			component.setAperture(16.0F);
			component.setShutterSpeed(shutterTime);
			component.setSensitivity(100.0F);
		}).build(true);

		if ( camera == nullptr )
		{
			return false;
		}

		scene.setActiveCamera(camera);
		scene.orbitController().setOrientation(0.785F, 0.3F);
		aimCamera(scene, framing, view);
		scene.orbitController().controlNode(node);

		return true;
	}

	void
	ModelViewer::aimCamera (Scene & scene, const Framing & framing, const View & view)
	{
		const auto camera = scene.activeCamera();

		if ( camera == nullptr )
		{
			return;
		}

		const float radius = framing.radius;

		camera->setDistance(std::max(20.0F * radius, 100.0F));
		camera->setNearestObjectDistance(0.01F * radius);

		/* The sensor's height is two thirds of its width. */
		const float fieldOfView = 2.0F * std::atan((camera->sensorWidth() * 2.0F / 3.0F) / (2.0F * camera->focalLength()));

		/* The distance that keeps the whole sphere in view. */
		float framingDistance = 1.2F * radius / std::sin(fieldOfView * 0.5F);
		auto & orbit = scene.orbitController();

		if ( view.presentation == Presentation::MapOfLightLevels && framing.fromContent )
		{
			/* A map is seen from high above across its X axis, so that its plan's rectangle lies square in the frame,
			 * its bounds filling it (the vertical field of view scaled by the frame's aspect across), with a twentieth
			 * to spare. */
			const float tangentY = std::tan(fieldOfView * 0.5F) / 1.05F;

			orbit.setOrientation(0.0F, MapPitch);
			framingDistance = std::max(fittingDistance(framing, 0.0F, MapPitch, tangentY * view.aspect, tangentY), 0.05F * radius);
		}

		/* The zoom-out limit stays within the scene for models of a few hundred metres, but never below the framing
		 * distance: a larger model would be pulled in and cut at the edges. */
		orbit.setDistanceLimits(0.05F * radius, std::max(std::min(900.0F, 20.0F * radius), framingDistance));
		orbit.setTarget(framing.centre);
		orbit.setDistance(framingDistance);
	}

	std::shared_ptr< Scene >
	ModelViewer::abandon (std::shared_ptr< Scene > & scene) const
	{
		scene.reset();
		static_cast< void >(m_sceneManager.deleteScene(SceneName));

		return nullptr;
	}

	void
	ModelViewer::applyAnimation (const Manager & sceneManager, const std::shared_ptr< Scene > & scene, const std::vector< std::string > & names, uint64_t selection)
	{
		if ( scene == nullptr )
		{
			return;
		}

		AnimationWalk walk;

		if ( selection >= 1 && !names.empty() )
		{
			walk.clip = &names[(selection - 1) % names.size()];
		}

		const auto run = [&walk] (const Scene & target) {
			for ( const auto & name : target.staticEntityNames() )
			{
				if ( const auto entity = target.findStaticEntity(name); entity != nullptr )
				{
					walk.visit(*entity);
				}
			}

			walk.visitTree(*target.root());
		};

		/* The logics thread ticks the evaluators of the active scene: the walk takes it to itself. */
		bool ranActive = false;

		sceneManager.withExclusiveActiveScene([&] (Scene & active) {
			if ( &active == scene.get() )
			{
				run(active);
				ranActive = true;
			}
		});

		if ( !ranActive )
		{
			run(*scene);
		}

		if ( walk.clip != nullptr && walk.reached > 0 && walk.knowing == 0 )
		{
			TraceWarning{TracerTag} << "None of the " << walk.reached << " evaluator(s) reached knows the clip '" << *walk.clip << "' !";
		}
	}
}
