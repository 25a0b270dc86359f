#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Animations/Containers.hpp"
#include "Base/IO.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	/*
	 * Whole imports into a manager with every container a loader fills, its GPU resources created on lavapipe. The
	 * fixture of a loader's tests derives from it and starts it with the sample file its cases need.
	 */
	class ImportFixture : public ::testing::Test
	{
		protected:

			/** @brief Starts the renderer and the resource manager once the sample exists (its package named otherwise). */
			void
			startImports (const std::filesystem::path & requiredSample, const char * package = "The package assimp-testmodels")
			{
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(requiredSample), package);
				ASSERT_TRUE(m_renderer.start());
				ASSERT_TRUE(m_environment.servicesUp());
				m_manager = &m_environment.start([] (Resources::Manager & manager) {
					manager.declareContainer< Graphics::ImageResource >("Image manager", "Images");
					manager.declareContainer< Graphics::CompressedImageResource >("Compressed image manager", "GPUTextures");
					manager.declareContainer< Graphics::TextureResource::Texture2D >("Texture 2D manager", "Images");
					manager.declareContainer< Graphics::MovieResource >("Movie manager", "Movies");
					manager.declareContainer< Graphics::TextureResource::AnimatedTexture2D >("Animated texture 2D manager", "Movies");
					manager.declareContainer< Graphics::Geometry::VertexResource >("Geometry manager", "Geometries");
					manager.declareContainer< Graphics::Geometry::IndexedVertexResource >("Indexed geometry manager", "Geometries");
					manager.declareContainer< Graphics::Material::StandardResource >("Standard material manager", "Materials");
					Graphics::Renderable::declareContainers(manager);
					Animations::declareContainers(manager);
				});
				m_manager->setGraphicsRenderer(&m_renderer.renderer());
			}

			/** @brief Whether the resource ends its load (loaded or failed) within 10 s. */
			static bool
			settled (const std::shared_ptr< Resources::ResourceTrait > & resource)
			{
				return resource != nullptr && Tests::eventually([&resource] { return Tests::settled(*resource); }, std::chrono::seconds{10});
			}

			/** @brief The RGBA bytes ImageMagick decodes from a picture file. */
			[[nodiscard]]
			std::vector< uint8_t >
			magickPixels (const std::filesystem::path & picture) const
			{
				const auto raw = m_scratch.path() / "pixels.rgba";
				EXPECT_EQ(Tests::runTool({"convert", picture.string(), "-depth", "8", ("rgba:" + raw.string())}), 0);
				std::vector< uint8_t > bytes;
				EXPECT_TRUE(Base::IO::fileGetContents(raw, bytes));

				return bytes;
			}

			/** @brief The pixels an image holds now. */
			[[nodiscard]]
			static std::vector< uint8_t >
			pixelsOf (const Graphics::ImageResource & image)
			{
				const auto & data = image.data().data();

				return {data.begin(), data.end()};
			}

			void
			TearDown () override
			{
				if ( m_manager != nullptr )
				{
					m_manager->setGraphicsRenderer(nullptr);
					m_environment.stop();
				}
			}

			Tests::ScratchDirectory m_scratch;
			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_renderer{{"--window-less"}};
			Tests::ResourcesEnvironment m_environment;
			Resources::Manager * m_manager{nullptr};
	};
}
