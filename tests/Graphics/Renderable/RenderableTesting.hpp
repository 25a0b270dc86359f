#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Base/FastJSON.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

/* A window-less renderer (validation on) serving a resource manager with the geometry, material (standard and sky),
 * texture (2D and cubemap), star catalogue and renderable containers, over data stores the test fills: the assimp sample models in "Geometries", solid materials in "Materials". */

namespace Ovl::Tests::RenderableTesting
{
	/** @brief Where the Debian package assimp-testmodels puts its OBJ samples. */
	inline const std::filesystem::path AssimpModels{"/usr/share/assimp/models/OBJ"};

	inline Json::Value
	parse (const std::string & text)
	{
		const auto root = Base::FastJSON::getRootFromString(text, 64, false);
		EXPECT_TRUE(root.has_value()) << text;

		return root.value_or(Json::Value{});
	}

	/** @brief A figure of `assimp info` for a model ("Faces", "Meshes", ...), or nothing when the tool gives none. */
	inline std::optional< uint32_t >
	assimpFigure (const std::filesystem::path & model, const std::string & figure, const std::filesystem::path & scratch)
	{
		const auto output = scratch / (model.stem().string() + ".assimp-info.txt");

		if ( runTool({"assimp", "info", model.string()}, output) != 0 )
		{
			return std::nullopt;
		}

		/* The first line "Figure:" followed by blanks and the count; read without <regex>, whose instantiation weighed on every
		 * unit including this header. */
		std::ifstream stream{output};
		const std::string label = figure + ":";

		for ( std::string line; std::getline(stream, line); )
		{
			if ( !line.starts_with(label) )
			{
				continue;
			}

			const auto digits = line.find_first_not_of(" \t", label.size());

			/* "Meshes:" also heads the table of meshes, followed by no count. */
			if ( digits == label.size() || digits == std::string::npos || std::isdigit(static_cast< unsigned char >(line[digits])) == 0 )
			{
				continue;
			}

			return static_cast< uint32_t >(std::stoul(line.substr(digits)));
		}

		return std::nullopt;
	}

	/** @brief The triangles a geometry draws over all its sub-geometries. */
	inline uint32_t
	drawnTriangles (const Graphics::Geometry::Interface & geometry)
	{
		uint32_t corners = 0;

		for ( uint32_t index = 0; index < geometry.subGeometryCount(); ++index )
		{
			corners += geometry.subGeometryRange(index)[1];
		}

		return corners / 3;
	}

	class Fixture : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("assimp");
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(AssimpModels / "box.obj"), "The package assimp-testmodels");
				ASSERT_TRUE(m_renderer.start());
				ASSERT_TRUE(m_environment.servicesUp());

				const auto geometries = m_environment.dataStores() / "Geometries";
				std::filesystem::create_directories(geometries);

				for ( const auto * model : {"box.obj", "WusonOBJ.obj", "regr_3429812.obj", "regr01.obj"} )
				{
					std::filesystem::copy_file(AssimpModels / model, geometries / model, std::filesystem::copy_options::overwrite_existing);
				}

				for ( const auto & [name, colour] : {std::pair{"Red", "[1, 0, 0]"}, std::pair{"Green", "[0, 1, 0]"}, std::pair{"Blue", "[0, 0, 1]"}} )
				{
					m_environment.writeData(std::string{"Materials/"} + name + ".json", std::string{R"({"Albedo": {"Type": "Color", "Data": )"} + colour + "}}");
				}

				this->prepareStores(m_environment);

				m_environment.start([] (Resources::Manager & resources) {
					resources.declareContainer< Graphics::ImageResource >("Image manager", "Images");
					resources.declareContainer< Graphics::MovieResource >("Movie manager", "Movies");
					resources.declareContainer< Graphics::TextureResource::Texture2D >("Texture 2D manager", "Images");
					resources.declareContainer< Graphics::TextureResource::AnimatedTexture2D >("Animated texture 2D manager", "Movies");
					resources.declareContainer< Graphics::CubemapResource >("Cubemap manager", "Cubemaps");
					resources.declareContainer< Graphics::TextureResource::TextureCubemap >("Texture cubemap manager", "Cubemaps");
					resources.declareContainer< Graphics::Geometry::VertexResource >("Geometry manager", "Geometries");
					resources.declareContainer< Graphics::Geometry::IndexedVertexResource >("Indexed geometry manager", "Geometries");
					resources.declareContainer< Graphics::Geometry::VertexGridResource >("Grid geometry manager", "Geometries");
					resources.declareContainer< Graphics::Material::StandardResource >("Standard material manager", "Materials");
					resources.declareContainer< Graphics::Material::SkyAtmosphereResource >("Sky atmosphere material manager", "Materials");
					resources.declareContainer< Graphics::StarCatalogueResource >("Star catalogue manager", "StarCatalogues");
					Graphics::Renderable::declareContainers(resources);
				});
				m_environment.manager().setGraphicsRenderer(&m_renderer.renderer());
			}

			void
			TearDown () override
			{
				if ( m_environment.servicesUp() )
				{
					m_environment.manager().setGraphicsRenderer(nullptr);
					m_environment.stop();
				}
			}

			/** @brief More files for the stores, written before the manager starts (nothing by default). */
			virtual void prepareStores (ResourcesEnvironment & /*environment*/) { }

			[[nodiscard]]
			Resources::Manager & resources () const { return m_environment.manager(); }

			/** @brief Loads a definition into a new resource of the class and waits for the end of its load. */
			template< typename resource_t >
			std::shared_ptr< resource_t >
			loadDefinition (const std::string & name, const std::string & definition)
			{
				auto resource = std::make_shared< resource_t >(this->resources(), name);
				static_cast< void >(resource->load(parse(definition)));

				EXPECT_TRUE(eventually([&resource] { return settled(*resource); })) << name;

				return resource;
			}

			/** @brief Waits for the end of a resource's load. */
			template< typename resource_t >
			static bool
			waitFor (const std::shared_ptr< resource_t > & resource)
			{
				return resource != nullptr && eventually([&resource] { return settled(*resource); });
			}

			TraceCapture m_traces;
			RendererHarness m_renderer{{"--window-less"}};
			ResourcesEnvironment m_environment;
	};
}
