#include "Manager.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/MemoryStream.hpp"
#include "Base/Severity.hpp"
#include "ConsoleReports.hpp"
#include "Base/PixelFactory/FileFormatPNG.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "FileSystem.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Scene.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/TextureInterface.hpp"
#include "Vulkan/TransferManager.hpp"

/* What a render-to-texture target of the active scene last drew, saved as a PNG in the captures directory. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Output;
		using Console::Parameter;

		/** @brief The most dumps of one second; past it a dump is refused rather than replacing one. */
		constexpr uint32_t MaxDumpsPerSecond{1000};
	}

	std::filesystem::path
	writeRenderTargetDump (const Base::PixelFactory::Pixmap< uint8_t > & pixmap, const std::filesystem::path & directory, int64_t seconds)
	{
		/* Encoded first: each dump of the same second then gets the next free suffix, and a file that appears meanwhile
		 * is never replaced. */
		std::vector< std::byte > encoded;
		Base::IO::MemoryStream stream{encoded};

		if ( !Base::PixelFactory::FileFormatPNG< uint8_t >{}.writeStream(stream, pixmap, Base::PixelFactory::WriteOptions{}) )
		{
			return {};
		}

		return Base::IO::filePutContentsNumbered(directory, "rt-dump-" + std::to_string(seconds), ".png", MaxDumpsPerSecond - 1, encoded).value_or(std::filesystem::path{});
	}

	void
	Manager::bindRenderTargetDumpCommands ()
	{
		this->bindCommand("dumpRenderTarget", "Dumps the color image (layer 0) of the first render-to-texture target of the active scene whose id contains a fragment, as a PNG in the captures directory.", CommandHint::None,
			[this] (const std::string & nameFragment) {
				std::vector< Output > outputs;
				bool written{false};

				{
					/* Like the engine threads: no exclusive access runs while the targets are read. */
					this->waitForAnnouncedExclusiveAccesses();

					const std::shared_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

					const auto targets = m_activeScene == nullptr ? std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > >{} : m_activeScene->textureTargets();

					for ( const auto & target : targets )
					{
						const auto & id = target->id();

						if ( id.find(nameFragment) == std::string::npos )
						{
							continue;
						}

						const auto * texture = dynamic_cast< const Vulkan::TextureInterface * >(target.get());
						const auto image = texture == nullptr ? nullptr : texture->image();

						if ( image == nullptr )
						{
							outputs.emplace_back(Base::Severity::Error, "Render target '" + id + "' has no readable image !");

							continue;
						}

						if ( !target->isRenderedOnce() )
						{
							outputs.emplace_back(Base::Severity::Error, "Render target '" + id + "' has never been rendered — nothing to dump yet.");

							continue;
						}

						auto & renderer = m_activeScene->renderer();

						/* The frames that draw the target end first; the other submissions go on. */
						renderer.waitForFramesAndUploads();

						Base::PixelFactory::Pixmap< uint8_t > pixmap;

						if ( !renderer.transferManager().downloadImage(*image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap) )
						{
							outputs.emplace_back(Base::Severity::Error, "Unable to download the image of '" + id + "' !");

							continue;
						}

						const auto directory = m_primaryServices.fileSystem().userDataDirectory("captures");
						const auto seconds = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();
						const auto path = writeRenderTargetDump(pixmap, directory, seconds);

						if ( path.empty() )
						{
							outputs.emplace_back(Base::Severity::Error, "Unable to write the dump to " + (directory / ("rt-dump-" + std::to_string(seconds) + ".png")).string());

							continue;
						}

						outputs.emplace_back(Base::Severity::Success, "Render target '" + id + "' dumped: " + path.string());
						written = true;

						break;
					}
				}

				if ( !written && outputs.empty() )
				{
					outputs.emplace_back(Base::Severity::Error, "No render-to-texture target matching '" + nameFragment + "' in the active scene.");
				}

				return CommandResult::fromOutputs(std::move(outputs), written);
			},
			Parameter{"nameFragment", "A substring of the render target id."});
	}
}
