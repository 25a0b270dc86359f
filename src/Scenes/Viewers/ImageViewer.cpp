#include "ImageViewer.hpp"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Viewers
{
	namespace
	{
		constexpr auto TracerTag{ImageViewer::TracerTag};
		constexpr auto CameraName{"ViewerCamera"};

		using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

		/** @brief Waits until the resource's load has ended (loaded or failed); false when it goes on past the ceiling. */
		bool
		waitForLoadEnd (const Resources::ResourceTrait & resource)
		{
			const auto deadline = std::chrono::steady_clock::now() + ImageViewer::LoadCeiling;

			while ( !resource.isLoaded() && resource.status() != Resources::Status::Failed )
			{
				if ( std::chrono::steady_clock::now() >= deadline )
				{
					return false;
				}

				std::this_thread::sleep_for(ImageViewer::LoadStep);
			}

			return true;
		}

		/** @brief Which of the quad's resources failed first, in the order they are made (their own traces say why). */
		std::string
		failureCause (const Resources::ResourceTrait * texture, const Resources::ResourceTrait * material, const Resources::ResourceTrait * quad)
		{
			const std::pair< const Resources::ResourceTrait *, const char * > parts[]{{texture, "its texture"}, {material, "its material"}, {quad, "its geometry"}};

			for ( const auto & [resource, what] : parts )
			{
				if ( resource == nullptr )
				{
					return std::string{what} + " could not be made";
				}

				if ( resource->status() == Resources::Status::Failed )
				{
					return std::string{what} + " '" + resource->name() + "' failed to load";
				}
			}

			return "its mesh failed to load";
		}

		/** @brief The scene of this call deleted again; null. */
		std::shared_ptr< Scene >
		abandon (Manager & sceneManager, std::shared_ptr< Scene > & scene)
		{
			scene.reset();
			static_cast< void >(sceneManager.deleteScene(ImageViewer::SceneName));

			return nullptr;
		}
	}

	std::atomic_uint32_t ImageViewer::s_creationCount{0};

	ImageViewer::ImageViewer (Resources::Manager & resources, Manager & sceneManager) noexcept
		: m_resources{resources},
		m_sceneManager{sceneManager}
	{

	}

	float
	ImageViewer::framingDistance (float quadWidth, float fieldOfView) noexcept
	{
		return std::max(quadWidth, 1.0F) * 0.5F * FramingMargin / std::tan(fieldOfView * 0.5F);
	}

	std::shared_ptr< Scene >
	ImageViewer::createScene (const std::filesystem::path & path)
	{
		/* Step: the picture, always as RGBA. */
		Pixmap pixmap;
		Base::PixelFactory::ReadOptions options{};
		options.channelMode = Base::PixelFactory::ChannelMode::RGBA;
		options.maxPixels = Graphics::ImageResource::maxPixels(m_resources.primaryServices().settings());
		options.stopToken = m_stopToken;

		if ( !Base::PixelFactory::FileIO::read(path, pixmap, options) )
		{
			/* A read cancelled was told so by the reader. */
			if ( !m_stopToken.stop_requested() )
			{
				TraceError{TracerTag} << "Unable to read the image file '" << path.string() << "' !";
			}

			return nullptr;
		}

		if ( pixmap.width() == 0 || pixmap.height() == 0 )
		{
			TraceError{TracerTag} << "The image file '" << path.string() << "' is empty !";

			return nullptr;
		}

		/* Step: the previous viewer scene goes first. */
		if ( m_sceneManager.getScene(SceneName) != nullptr && !m_sceneManager.deleteScene(SceneName) )
		{
			return nullptr;
		}

		auto scene = m_sceneManager.newScene(SceneName, 100.0F);

		if ( scene == nullptr )
		{
			return nullptr;
		}

		/* Step: the resources of this picture. */
		const auto number = std::to_string(s_creationCount.fetch_add(1) + 1);
		const float aspect = static_cast< float >(pixmap.width()) / static_cast< float >(pixmap.height());

		auto * images = m_resources.container< Graphics::ImageResource >();
		auto * textures = m_resources.container< Graphics::TextureResource::Texture2D >();
		auto * materials = m_resources.container< Graphics::Material::StandardResource >();
		auto * meshes = m_resources.container< Graphics::Renderable::MeshResource >();

		if ( images == nullptr || textures == nullptr || materials == nullptr || meshes == nullptr )
		{
			return abandon(m_sceneManager, scene);
		}

		auto shared = std::make_shared< Pixmap >(std::move(pixmap));

		const auto image = images->getOrCreateResource("+ImageViewerImage" + number, [shared] (Graphics::ImageResource & resource) {
			if ( shared->width() == 0 || shared->height() == 0 || shared->data().empty() )
			{
				return false;
			}

			return resource.load(std::move(*shared));
		});

		/* The picture's bytes are what the screen must show, and the unlit quad writes what it samples. An sRGB swap chain
		 * encodes what is written: the texture decodes the bytes for it. A UNORM one shows what is written: the texture
		 * keeps the bytes as they are (decoded, the picture would show darker). */
		const auto * renderer = m_resources.graphicsRenderer();
		const bool outputEncodes = renderer != nullptr && renderer->swapChain() != nullptr && renderer->swapChain()->isSRGBEnabled();

		const auto texture = textures->getOrCreateResourceSync("+ImageViewerTexture" + number, [image, outputEncodes] (Graphics::TextureResource::Texture2D & resource) {
			return resource.enableSRGB(outputEncodes) && resource.enableFullResolution(true) && resource.enableExactPixels(true) && resource.load(image);
		});

		const auto material = materials->getOrCreateResource("+ImageViewerMaterial" + number, [texture] (Graphics::Material::StandardResource & resource) {
			resource.enableUnlit();

			return resource.setManualLoadSuccess(resource.setAlbedoComponent(texture, true));
		});

		/* The texture needs its coordinates on the quad. */
		Graphics::Geometry::ResourceGenerator generator{m_resources, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnablePrimaryTextureCoordinates}};
		const auto quad = generator.quad(aspect, 1.0F, "+ImageViewerQuad" + number);

		const auto mesh = meshes->getOrCreateResource("+ImageViewerMesh" + number, [quad, material] (Graphics::Renderable::MeshResource & resource) {
			Graphics::RasterizationOptions rasterization{};
			rasterization.polygonMode = Graphics::PolygonMode::Fill;
			rasterization.cullingMode = Graphics::CullingMode::None;

			return resource.load(quad, material, rasterization);
		});

		if ( mesh == nullptr )
		{
			return abandon(m_sceneManager, scene);
		}

		/* The entity takes its box from the mesh when the visual links, and the mesh writes it on a loading thread:
		 * the visual waits for the quad's load to end. */
		if ( !waitForLoadEnd(*mesh) )
		{
			TraceError{TracerTag} << "The picture's quad is still loading after " << LoadCeiling.count() << " s !";

			return abandon(m_sceneManager, scene);
		}

		if ( !mesh->isLoaded() )
		{
			TraceError{TracerTag} << "The picture's quad did not load: " << failureCause(texture.get(), material.get(), quad.get()) << " !";

			return abandon(m_sceneManager, scene);
		}

		/* Step: the picture's entity. */
		const auto entity = scene->createStaticEntity("Picture", {});

		if ( entity == nullptr )
		{
			return abandon(m_sceneManager, scene);
		}

		static_cast< void >(entity->componentBuilder< Component::Visual >("Picture").build(mesh, Graphics::RenderableInstance::Lighting::Disabled));

		/* Step: the camera, framing the larger side. */
		const auto node = scene->root()->createChild(CameraName);

		if ( node == nullptr )
		{
			return abandon(m_sceneManager, scene);
		}

		const auto camera = node->componentBuilder< Component::Camera >(CameraName).asPrimaryDevice(true).setup([] (Component::Camera & component) {
			component.setFocalLength(50.0F);
		}).build(true);

		if ( camera == nullptr )
		{
			return abandon(m_sceneManager, scene);
		}

		scene->setActiveCamera(camera);

		const float fieldOfView = 2.0F * std::atan((camera->sensorWidth() * 2.0F / 3.0F) / (2.0F * camera->focalLength()));

		auto & orbit = scene->orbitController();
		orbit.setDistanceLimits(0.05F, 50.0F);
		orbit.setTarget({0.0F, 0.0F, 0.0F});
		orbit.setOrientation(0.0F, 0.0F);
		orbit.setDistance(framingDistance(aspect, fieldOfView));
		orbit.controlNode(node);

		return scene;
	}
}
